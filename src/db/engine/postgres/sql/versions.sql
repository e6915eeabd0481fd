-- The store's schema version: one row for each step applied (the numbered files of this folder),
-- or found in place on a store made before versions were recorded. candidate-db upgrade writes
-- it; every role may read it, so that a station can tell an out-of-date store.
CREATE TABLE tblSchemaVersion (
    version integer PRIMARY KEY,
    step text NOT NULL,
    applied_at timestamptz NOT NULL DEFAULT now(),
    applied_by name NOT NULL DEFAULT session_user
);
GRANT SELECT ON tblSchemaVersion TO PUBLIC;
