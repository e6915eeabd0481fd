-- The audit trail: who did what to which number, and when; never a value of a registration
-- (a change names the columns it altered). Only the owner's functions write it.
CREATE TABLE tblCandidateAudit (
    entry bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    at_utc timestamptz NOT NULL,
    what text NOT NULL,
    ss_no text,
    station text,
    role_name text,
    client_address text,
    columns_changed text
);
CREATE INDEX idxCandidateAuditSsNo ON tblCandidateAudit (ss_no);

-- One row: how many numbers a station's role may look up in a minute, and a clock the owner may
-- fix (tests); the trail and the limit read it in place of the server's when it is set.
CREATE TABLE tblStationLimit (
    only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
    lookups_per_minute integer NOT NULL DEFAULT 30 CHECK (lookups_per_minute >= 0),
    clock timestamptz
);
INSERT INTO tblStationLimit DEFAULT VALUES;

-- The look-ups each role made in its current minute.
CREATE TABLE tblLookupCount (
    role_name name PRIMARY KEY,
    window_start timestamptz NOT NULL,
    lookups integer NOT NULL
);
