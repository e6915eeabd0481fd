-- The station's functions and the officer's entries in the audit trail, owned by the table's
-- owner. Each runs with its owner's rights (SECURITY DEFINER), so that a station's role needs no
-- right on any table; nobody may execute one until granted (grant_station.sql,
-- grant_officer.sql). Replaced whole by each release that changes them.
--
-- Run as the table's owner, in one transaction: psql -1 -f 003_station_functions.sql

-- A station's look-up of one number: counted against the look-ups its role may make a minute
-- (tblStationLimit), and recorded in the audit trail when it finds a registration. Its own
-- bookkeeping (the count, the entry) commits without waiting for a synchronous standby: a
-- station's look-up never waits on one, its save does.
CREATE OR REPLACE FUNCTION candidate_lookup(p_number text) RETURNS SETOF tblcandidate
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
DECLARE v_now timestamptz; v_limit integer; v_count integer; v_row tblcandidate;
BEGIN
  PERFORM set_config('synchronous_commit', 'local', true);
  SELECT coalesce(clock, now()), lookups_per_minute INTO v_now, v_limit FROM tblstationlimit;
  INSERT INTO tbllookupcount AS c (role_name, window_start, lookups)
    VALUES (session_user, date_trunc('minute', v_now), 1)
    ON CONFLICT (role_name) DO UPDATE SET lookups = CASE WHEN c.window_start = excluded.window_start THEN c.lookups + 1 ELSE 1 END, window_start = excluded.window_start
    RETURNING lookups INTO v_count;
  IF v_count > v_limit THEN
    RAISE EXCEPTION 'too many look-ups by the role %, at most % a minute', session_user, v_limit
      USING ERRCODE = '54000';
  END IF;
  SELECT * INTO v_row FROM tblcandidate WHERE ss_no = p_number ORDER BY row_order LIMIT 1;
  IF FOUND THEN
    INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address)
      VALUES (v_now, 'look-up', p_number, current_setting('application_name'), session_user, host(inet_client_addr()));
    RETURN NEXT v_row;
  END IF;
END $body$;

-- A station's save of one registration, on the number's lock: stored as the number's one row when
-- the number's first row still holds what the station showed (p_expected; none when
-- p_expect_row is false), or left alone when it holds the new row already (a save tried again
-- after its answer was lost: 2) or anything else (changed meanwhile: -1). A registration or a
-- change is recorded in the trail, a change with the names of the columns it altered, never
-- their values. 0: registered, 1: changed.
CREATE OR REPLACE FUNCTION candidate_save(p_number text, p_row text[], p_expect_row boolean, p_expected text[]) RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
DECLARE v_now timestamptz := coalesce((SELECT clock FROM tblstationlimit), now()); v_old tblcandidate; v_had boolean; v_values text[];
  v_names text[] := ARRAY['ss_no','first_name','last_name','birth_date','sex','h_addr1','h_city','h_st','h_zip','h_phone','f_phone','o_phone','race','o_name','o_addr1','o_city','o_st','o_zip','cur_pos','juris','ty_org','stat','cur_years','email']; v_changed text;
BEGIN
  IF p_number IS NULL OR cardinality(p_row) IS DISTINCT FROM 24 OR p_row[1] IS DISTINCT FROM p_number THEN
    RAISE EXCEPTION 'a save carries its number and the 24 values of its row' USING ERRCODE = '22023';
  END IF;
  PERFORM pg_advisory_xact_lock(hashtextextended(p_number, 0));
  SELECT * INTO v_old FROM tblcandidate WHERE ss_no = p_number ORDER BY row_order LIMIT 1;
  v_had := FOUND;
  IF v_had THEN v_values := ARRAY[v_old.ss_no,v_old.first_name,v_old.last_name,v_old.birth_date,v_old.sex,v_old.h_addr1,v_old.h_city,v_old.h_st,v_old.h_zip,v_old.h_phone,v_old.f_phone,v_old.o_phone,v_old.race,v_old.o_name,v_old.o_addr1,v_old.o_city,v_old.o_st,v_old.o_zip,v_old.cur_pos,v_old.juris,v_old.ty_org,v_old.stat,v_old.cur_years,v_old.email]; END IF;
  IF p_expect_row IS NOT NULL AND (p_expect_row IS DISTINCT FROM v_had OR (v_had AND (cardinality(p_expected) IS DISTINCT FROM 24 OR EXISTS (SELECT 1 FROM generate_series(1, 24) i WHERE v_values[i] IS DISTINCT FROM p_expected[i])))) THEN
    IF v_had AND NOT EXISTS (SELECT 1 FROM generate_series(1, 24) i WHERE v_values[i] IS DISTINCT FROM p_row[i]) THEN RETURN 2; END IF;
    RETURN -1;
  END IF;
  DELETE FROM tblcandidate WHERE ss_no = p_number;
  INSERT INTO tblcandidate (ss_no, first_name, last_name, birth_date, sex, h_addr1, h_city, h_st, h_zip, h_phone, f_phone, o_phone, race, o_name, o_addr1, o_city, o_st, o_zip, cur_pos, juris, ty_org, stat, cur_years, email) VALUES (p_row[1],p_row[2],p_row[3],p_row[4],p_row[5],p_row[6],p_row[7],p_row[8],p_row[9],p_row[10],p_row[11],p_row[12],p_row[13],p_row[14],p_row[15],p_row[16],p_row[17],p_row[18],p_row[19],p_row[20],p_row[21],p_row[22],p_row[23],p_row[24]);
  IF v_had THEN
    SELECT string_agg(v_names[i], ',' ORDER BY i) INTO v_changed FROM generate_series(1, 24) i
      WHERE v_values[i] IS DISTINCT FROM p_row[i];
  END IF;
  INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address, columns_changed)
    VALUES (v_now, CASE WHEN v_had THEN 'change' ELSE 'registration' END, p_number, current_setting('application_name'), session_user, host(inet_client_addr()), v_changed);
  RETURN CASE WHEN v_had THEN 1 ELSE 0 END;
END $body$;

-- Whether a number's first row holds exactly `p_row`: a save's answer, read back when the
-- station's wait for it was cut short.
CREATE OR REPLACE FUNCTION candidate_holds(p_number text, p_row text[]) RETURNS boolean
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
DECLARE v_old tblcandidate;
BEGIN
  SELECT * INTO v_old FROM tblcandidate WHERE ss_no = p_number ORDER BY row_order LIMIT 1;
  RETURN FOUND AND cardinality(p_row) = 24 AND NOT EXISTS (SELECT 1 FROM generate_series(1, 24) i WHERE (ARRAY[v_old.ss_no,v_old.first_name,v_old.last_name,v_old.birth_date,v_old.sex,v_old.h_addr1,v_old.h_city,v_old.h_st,v_old.h_zip,v_old.h_phone,v_old.f_phone,v_old.o_phone,v_old.race,v_old.o_name,v_old.o_addr1,v_old.o_city,v_old.o_st,v_old.o_zip,v_old.cur_pos,v_old.juris,v_old.ty_org,v_old.stat,v_old.cur_years,v_old.email])[i] IS DISTINCT FROM p_row[i]);
END $body$;

-- The officer's entries for an import: one per number (one number a line).
CREATE OR REPLACE FUNCTION candidate_audit_add(p_what text, p_numbers text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
BEGIN
  IF p_what IS DISTINCT FROM 'import' THEN
    RAISE EXCEPTION 'only an import is recorded so' USING ERRCODE = '22023';
  END IF;
  INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address)
    SELECT coalesce((SELECT clock FROM tblstationlimit), now()), p_what, n, current_setting('application_name'), session_user, host(inet_client_addr()) FROM unnest(string_to_array(p_numbers, E'\n')) AS n;
END $body$;

-- The officer's erase of a number: masks the number in its earlier entries and records the
-- erase, masked too; refused while the number still has a registration.
CREATE OR REPLACE FUNCTION candidate_audit_erase(p_number text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
DECLARE v_masked text := '***-**-' || right(p_number, 4);
BEGIN
  IF EXISTS (SELECT 1 FROM tblcandidate WHERE ss_no = p_number) THEN
    RAISE EXCEPTION 'the number still has a registration' USING ERRCODE = '22023';
  END IF;
  UPDATE tblcandidateaudit SET ss_no = v_masked WHERE ss_no = p_number;
  INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address)
    VALUES (coalesce((SELECT clock FROM tblstationlimit), now()), 'erase', v_masked, current_setting('application_name'), session_user, host(inet_client_addr()));
END $body$;

-- Each function's search path: pg_catalog, this schema and, last, the caller's temporary schema
-- (searched first when not named), so that no object of the caller's can stand in for one of
-- ours.
DO $pin$
DECLARE v_function regprocedure;
BEGIN
  FOREACH v_function IN ARRAY ARRAY['candidate_lookup(text)', 'candidate_save(text, text[], boolean, text[])',
      'candidate_holds(text, text[])', 'candidate_audit_add(text, text)', 'candidate_audit_erase(text)']::regprocedure[]
  LOOP
    EXECUTE pg_catalog.format('ALTER FUNCTION %s SET search_path = pg_catalog, %I, pg_temp', v_function,
                              pg_catalog.current_schema());
  END LOOP;
END $pin$;

REVOKE ALL ON FUNCTION candidate_lookup(text) FROM PUBLIC;
REVOKE ALL ON FUNCTION candidate_save(text, text[], boolean, text[]) FROM PUBLIC;
REVOKE ALL ON FUNCTION candidate_holds(text, text[]) FROM PUBLIC;
REVOKE ALL ON FUNCTION candidate_audit_add(text, text) FROM PUBLIC;
REVOKE ALL ON FUNCTION candidate_audit_erase(text) FROM PUBLIC;
