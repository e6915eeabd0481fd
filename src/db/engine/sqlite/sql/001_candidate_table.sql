-- tblCandidate: one row per registration, its 24 text columns in the order a save writes them.
-- No key on ss_no: a number may have two rows, and the first stored (by rowid) is the one a
-- look-up finds.
--
-- sqlite3 FILE < 001_candidate_table.sql
CREATE TABLE tblCandidate (
    ss_no TEXT,
    first_name TEXT,
    last_name TEXT,
    birth_date TEXT,
    sex TEXT,
    h_addr1 TEXT,
    h_city TEXT,
    h_st TEXT,
    h_zip TEXT,
    h_phone TEXT,
    f_phone TEXT,
    o_phone TEXT,
    race TEXT,
    o_name TEXT,
    o_addr1 TEXT,
    o_city TEXT,
    o_st TEXT,
    o_zip TEXT,
    cur_pos TEXT,
    juris TEXT,
    ty_org TEXT,
    stat TEXT,
    cur_years TEXT,
    email TEXT
);
CREATE INDEX idxCandidateSsNo ON tblCandidate (ss_no);
