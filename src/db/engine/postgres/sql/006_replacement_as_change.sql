-- A registration replaced by anyone but the table's owner is recorded as the one change it is,
-- with the names of the columns it altered, as a station's change and a file's import are: the
-- officer's import --on-conflict replace removes a number's rows and adds the new one in one
-- transaction, and a DELETE and an INSERT typed in psql do the same. A change made by UPDATE
-- names its columns too. A number removed and not put back by the end of its transaction stays
-- an erase (and candidate_audit_erase masks it as before).
--
-- How: the trigger records a removal as an erase at once and keeps the removed row's values in
-- tblCandidateReplaced, keyed by the transaction; a row of the same number added later in that
-- transaction turns the erase into a change instead of recording an import. At the transaction's
-- end a deferred trigger drops what is left there, so that the values of an erased registration
-- stay nowhere. Only the owner's functions read or write that table.
--
-- Run as the table's owner, in one transaction: psql -1 -f 006_replacement_as_change.sql

-- The rows removed by anyone but the owner in a transaction still running: the number, the
-- removed row's place and values, and the erase entry written for it. A registration's values:
-- no role but the owner has any right on it.
CREATE TABLE tblCandidateReplaced (
    removed_in xid8 NOT NULL,
    ss_no text NOT NULL,
    entry bigint NOT NULL,
    row_order bigint NOT NULL,
    old_values text[] NOT NULL,
    PRIMARY KEY (removed_in, ss_no, entry)
);
REVOKE ALL ON tblCandidateReplaced FROM PUBLIC;

-- What the trigger records of one row changed by anyone but the owner: an erase (p_new NULL),
-- an addition (p_old NULL) or an UPDATE, each row as the 24 values of tblCandidate. An addition
-- of a number this transaction removed rows of turns the erase of its first removed row into a
-- change naming the columns that differ from it, and drops the erases of its other rows (a
-- number's several rows made one); otherwise it is an import. Refuses to write anything when
-- not called from within a trigger, so that holding EXECUTE on it lets nobody write entries (or
-- keep values) of their own.
CREATE FUNCTION candidate_record_row(p_old_order bigint, p_old text[], p_new text[]) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
DECLARE
  v_names text[] := ARRAY['ss_no','first_name','last_name','birth_date','sex','h_addr1','h_city','h_st','h_zip','h_phone','f_phone','o_phone','race','o_name','o_addr1','o_city','o_st','o_zip','cur_pos','juris','ty_org','stat','cur_years','email'];
  v_now timestamptz := coalesce((SELECT l.clock FROM tblstationlimit l), pg_catalog.now());
  v_station text := pg_catalog.current_setting('application_name'::text);
  v_address text := pg_catalog.host(pg_catalog.inet_client_addr());
  v_xact xid8;
  v_entry bigint;
  v_first tblcandidatereplaced;
  v_changed text;
BEGIN
  IF pg_catalog.pg_trigger_depth() < 1 THEN
    RAISE EXCEPTION 'the trail records changes made to the table, nothing else' USING ERRCODE = '42501';
  END IF;
  IF (p_old IS NOT NULL AND pg_catalog.cardinality(p_old) IS DISTINCT FROM 24)
     OR (p_new IS NOT NULL AND pg_catalog.cardinality(p_new) IS DISTINCT FROM 24) OR (p_old IS NULL AND p_new IS NULL) THEN
    RAISE EXCEPTION 'a row holds the 24 values of tblCandidate' USING ERRCODE = '22023';
  END IF;
  v_xact := pg_catalog.pg_current_xact_id();

  IF p_new IS NULL THEN
    INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address)
      VALUES (v_now, 'erase', p_old[1], v_station, SESSION_USER, v_address)
      RETURNING entry INTO v_entry;
    IF p_old[1] IS NOT NULL THEN
      INSERT INTO tblcandidatereplaced (removed_in, ss_no, entry, row_order, old_values)
        VALUES (v_xact, p_old[1], v_entry, p_old_order, p_old);
    END IF;
    RETURN;
  END IF;

  IF p_old IS NULL THEN
    SELECT * INTO v_first FROM tblcandidatereplaced r WHERE r.removed_in = v_xact AND r.ss_no = p_new[1]
      ORDER BY r.row_order LIMIT 1;
    IF NOT FOUND THEN
      INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address)
        VALUES (v_now, 'import', p_new[1], v_station, SESSION_USER, v_address);
      RETURN;
    END IF;
    -- The erase's entry becomes the change: its time, station and role are this transaction's.
    SELECT pg_catalog.string_agg(v_names[i], ',' ORDER BY i) INTO v_changed FROM pg_catalog.generate_series(1, 24) i
      WHERE v_first.old_values[i] IS DISTINCT FROM p_new[i];
    UPDATE tblcandidateaudit a SET what = 'change', columns_changed = v_changed WHERE a.entry = v_first.entry;
    DELETE FROM tblcandidateaudit a USING tblcandidatereplaced r
      WHERE r.removed_in = v_xact AND r.ss_no = p_new[1] AND r.entry <> v_first.entry AND a.entry = r.entry;
    DELETE FROM tblcandidatereplaced r WHERE r.removed_in = v_xact AND r.ss_no = p_new[1];
    RETURN;
  END IF;

  SELECT pg_catalog.string_agg(v_names[i], ',' ORDER BY i) INTO v_changed FROM pg_catalog.generate_series(1, 24) i
    WHERE p_old[i] IS DISTINCT FROM p_new[i];
  INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address, columns_changed)
    VALUES (v_now, 'change', p_new[1], v_station, SESSION_USER, v_address, v_changed);
  IF p_new[1] IS DISTINCT FROM p_old[1] THEN
    INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address, columns_changed)
      VALUES (v_now, 'change', p_old[1], v_station, SESSION_USER, v_address, v_changed);
  END IF;
END $body$;

-- Runs with the rights of whoever changes the table: the owner's own functions (a station's
-- save) record what they do themselves; every other change is recorded here, the officer's
-- import and erase and any statement typed in psql alike.
CREATE OR REPLACE FUNCTION candidate_changed() RETURNS trigger
    LANGUAGE plpgsql
    AS $body$
DECLARE
  v_old text[];
  v_new text[];
BEGIN
  IF pg_catalog.pg_has_role(CURRENT_USER, (SELECT c.relowner FROM pg_catalog.pg_class c WHERE c.oid = TG_RELID),
                            'USAGE') THEN
    RETURN NULL;
  END IF;
  IF TG_OP <> 'INSERT' THEN
    v_old := ARRAY[OLD.ss_no,OLD.first_name,OLD.last_name,OLD.birth_date,OLD.sex,OLD.h_addr1,OLD.h_city,OLD.h_st,OLD.h_zip,OLD.h_phone,OLD.f_phone,OLD.o_phone,OLD.race,OLD.o_name,OLD.o_addr1,OLD.o_city,OLD.o_st,OLD.o_zip,OLD.cur_pos,OLD.juris,OLD.ty_org,OLD.stat,OLD.cur_years,OLD.email];
  END IF;
  IF TG_OP <> 'DELETE' THEN
    v_new := ARRAY[NEW.ss_no,NEW.first_name,NEW.last_name,NEW.birth_date,NEW.sex,NEW.h_addr1,NEW.h_city,NEW.h_st,NEW.h_zip,NEW.h_phone,NEW.f_phone,NEW.o_phone,NEW.race,NEW.o_name,NEW.o_addr1,NEW.o_city,NEW.o_st,NEW.o_zip,NEW.cur_pos,NEW.juris,NEW.ty_org,NEW.stat,NEW.cur_years,NEW.email];
  END IF;
  PERFORM candidate_record_row(CASE WHEN TG_OP = 'INSERT' THEN NULL ELSE OLD.row_order END, v_old, v_new);
  RETURN NULL;
END $body$;

-- At the end of a transaction that removed rows (deferred to its commit): the values kept of
-- those of its numbers that were not put back go. A trigger function: no one calls it
-- otherwise, and it acts on nothing but this table's removals.
CREATE FUNCTION candidate_replaced_end() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
BEGIN
  IF TG_RELID IS DISTINCT FROM 'tblcandidate'::regclass OR TG_OP IS DISTINCT FROM 'DELETE' THEN
    RAISE EXCEPTION 'only the removals of tblCandidate end here' USING ERRCODE = '42501';
  END IF;
  DELETE FROM tblcandidatereplaced r WHERE r.removed_in = pg_catalog.pg_current_xact_id() AND r.ss_no = OLD.ss_no;
  RETURN NULL;
END $body$;
CREATE CONSTRAINT TRIGGER trgCandidateReplacedEnd AFTER DELETE ON tblCandidate
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (OLD.ss_no IS NOT NULL)
    EXECUTE FUNCTION candidate_replaced_end();

-- The officer's erase of a number: masks the number in every entry of the trail (the erase's
-- own entry, written by the trigger, among them); refused while the number still has a
-- registration. The erase is final: no row added later in the transaction turns it into a
-- change, and the values kept of the number's removed rows go now.
CREATE OR REPLACE FUNCTION candidate_audit_erase(p_number text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
DECLARE v_masked text := '***-**-' || pg_catalog."right"(p_number::text, 4::integer);
BEGIN
  IF EXISTS (SELECT 1 FROM tblcandidate c WHERE c.ss_no = p_number) THEN
    RAISE EXCEPTION 'the number still has a registration' USING ERRCODE = '22023';
  END IF;
  DELETE FROM tblcandidatereplaced r WHERE r.ss_no = p_number;
  UPDATE tblcandidateaudit a SET ss_no = v_masked WHERE a.ss_no = p_number;
  UPDATE tbllookuprequest r SET ss_no = v_masked WHERE r.ss_no = p_number;
END $body$;

DO $pin$
DECLARE v_function regprocedure;
BEGIN
  FOREACH v_function IN ARRAY ARRAY['candidate_record_row(bigint, text[], text[])', 'candidate_changed()',
      'candidate_replaced_end()', 'candidate_audit_erase(text)']::regprocedure[]
  LOOP
    EXECUTE pg_catalog.format('ALTER FUNCTION %s SET search_path = pg_catalog, %I, pg_temp', v_function,
                              pg_catalog.current_schema());
  END LOOP;
END $pin$;

-- Whoever may change the table runs the trigger, and the trigger this function.
GRANT EXECUTE ON FUNCTION candidate_record_row(bigint, text[], text[]) TO PUBLIC;
-- A trigger runs its function without the right to execute it; none may put it on a table of
-- their own.
REVOKE ALL ON FUNCTION candidate_replaced_end() FROM PUBLIC;
