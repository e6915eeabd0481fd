-- tblCandidate: one row per registration, its 24 text columns in the order a save writes them.
-- No key on ss_no: a number may have two rows, and the first stored is the one a look-up finds.
-- The server has no rowid: row_order, after the 24 columns, numbers the rows in the order they
-- were stored, so that "the first row of a number" means the same on both engines.
--
-- Run as the role that is to own the store, in one transaction: psql -1 -f 001_candidate_table.sql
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
    email TEXT,
    row_order bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY
);

-- "The first row of a number" read straight from the index, in order: a look-up then needs no
-- statistics (none right after a bulk load or a crash) to be planned well.
CREATE INDEX idxcandidatessnoorder ON tblCandidate (ss_no, row_order);
