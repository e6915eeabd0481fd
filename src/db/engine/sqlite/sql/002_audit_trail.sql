-- The audit trail, in the same file: who did what to which number, and when; never a value of a
-- registration (a change names the columns it altered). The time is UTC, yyyy-MM-ddTHH:mm:ssZ.
CREATE TABLE tblCandidateAudit (
    entry INTEGER PRIMARY KEY,
    at_utc TEXT NOT NULL,
    what TEXT NOT NULL,
    ss_no TEXT,
    station TEXT,
    role_name TEXT,
    client_address TEXT,
    columns_changed TEXT
);
CREATE INDEX idxCandidateAuditSsNo ON tblCandidateAudit (ss_no);
