-- The station's protocol, for a station whose credentials anyone at it can read:
--   * a look-up is asked in one transaction, which commits its count and its audit entry, and
--     answered in a later one that refuses a request made in its own transaction: a rollback, a
--     savepoint, a DO block or a multi-statement string gets nothing usable;
--   * the look-up limit counts each station on its own (its login role and its address, by the
--     server's own record), on rows of their own (no station waits on another's count), with a
--     stricter budget for numbers that are not registered, and never limits the table's owner
--     or the officer;
--   * a save or a read-back names the look-up it follows, so that no number is learnt without
--     one;
--   * the server checks what a station saves (candidate_row_faults), and records by triggers
--     every change to the table made by anyone but the table's owner;
--   * saves of one number wait for each other on a row lock no station can take, and every
--     name a privileged function calls is qualified, its arguments cast.
-- Stations log in with a role of their own, a member of candidate_station, which holds their
-- rights (candidate-db station add).
--
-- Run as the table's owner, in one transaction: psql -1 -f 004_station_protocol.sql

-- The schema's objects must be the owner's alone: where every role may create, a function of
-- anyone's could stand in for one that ours call.
DO $schema$
BEGIN
  IF pg_catalog.has_schema_privilege('public', pg_catalog.current_schema(), 'CREATE') THEN
    RAISE EXCEPTION 'every role may create objects in the schema %: a station could put its own function in the '
                    'place of one the store calls', pg_catalog.current_schema()
      USING ERRCODE = '42501',
            HINT = pg_catalog.format('as its owner: REVOKE CREATE ON SCHEMA %I FROM PUBLIC', pg_catalog.current_schema());
  END IF;
END $schema$;

-- The group every station's login role belongs to; it holds the station's rights.
DO $group$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'candidate_station') THEN
    IF NOT (SELECT rolcreaterole OR rolsuper FROM pg_catalog.pg_roles WHERE rolname = CURRENT_USER) THEN
      RAISE EXCEPTION 'the role % may not create the stations'' group role candidate_station', CURRENT_USER
        USING ERRCODE = '42501',
              HINT = pg_catalog.format('a superuser runs: ALTER ROLE %I CREATEROLE (or CREATE ROLE candidate_station '
                                       'NOLOGIN), then the upgrade again', CURRENT_USER);
    END IF;
    CREATE ROLE candidate_station NOLOGIN;
  END IF;
END $group$;

-- The look-up limit: per station and minute, for numbers that are registered and for those that
-- are not; one row for every station, and a row for a station of its own where one is set.
ALTER TABLE tblStationLimit DROP COLUMN lookups_per_minute;
ALTER TABLE tblStationLimit ADD COLUMN found_per_minute integer NOT NULL DEFAULT 120 CHECK (found_per_minute >= 0);
ALTER TABLE tblStationLimit ADD COLUMN not_found_per_minute integer NOT NULL DEFAULT 25
    CHECK (not_found_per_minute >= 0);
CREATE TABLE tblStationBudget (
    role_name name PRIMARY KEY,
    found_per_minute integer NOT NULL CHECK (found_per_minute >= 0),
    not_found_per_minute integer NOT NULL CHECK (not_found_per_minute >= 0)
);
DROP TABLE tblLookupCount;

-- Every look-up asked: who asked (the server's record), in which transaction, whether the number
-- was registered then, and whether the limit refused it. A station's minute is counted here.
CREATE TABLE tblLookupRequest (
    request bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    asked_at timestamptz NOT NULL,
    asked_in xid8 NOT NULL,
    role_name name NOT NULL,
    client_address text NOT NULL,
    ss_no text NOT NULL,
    found boolean NOT NULL,
    refused boolean NOT NULL
);
CREATE INDEX idxLookupRequestStation ON tblLookupRequest (role_name, client_address, asked_at);
CREATE INDEX idxLookupRequestAsked ON tblLookupRequest (asked_at);

-- Saves of one number follow each other on one of these rows (the number's hash picks it). No
-- station may lock them, as it could any advisory lock.
CREATE TABLE tblNumberLock (bucket integer PRIMARY KEY);
INSERT INTO tblNumberLock SELECT pg_catalog.generate_series(0, 1023);

-- The roles that held a station's rights under the earlier release hold them now through the
-- stations' group; those that held the officer's keep them (the erase takes the number's lock
-- through a function of its own, granted below).
DO $members$
DECLARE v_role name;
BEGIN
  FOR v_role IN SELECT DISTINCT pg_catalog.pg_get_userbyid(a.grantee) FROM pg_catalog.pg_proc p,
                  pg_catalog.aclexplode(p.proacl) a
                WHERE p.oid = 'candidate_lookup(text)'::regprocedure AND a.privilege_type = 'EXECUTE'
                  AND a.grantee NOT IN (0, p.proowner)
  LOOP
    IF NOT pg_catalog.pg_has_role(v_role, 'candidate_station', 'MEMBER') THEN
      EXECUTE pg_catalog.format('GRANT candidate_station TO %I', v_role);
    END IF;
  END LOOP;
END $members$;
CREATE TEMPORARY TABLE pg_temp.officers_before ON COMMIT DROP AS
  SELECT DISTINCT pg_catalog.pg_get_userbyid(a.grantee) AS role_name FROM pg_catalog.pg_proc p,
    pg_catalog.aclexplode(p.proacl) a
  WHERE p.oid = 'candidate_audit_erase(text)'::regprocedure AND a.privilege_type = 'EXECUTE'
    AND a.grantee NOT IN (0, p.proowner);

-- The earlier release's functions: a look-up counted in the caller's transaction, a save and a
-- read-back that need no look-up, an import entry anyone with the officer's role could write.
DROP FUNCTION candidate_lookup(text);
DROP FUNCTION candidate_save(text, text[], boolean, text[]);
DROP FUNCTION candidate_holds(text, text[]);
DROP FUNCTION candidate_audit_add(text, text);

-- What a row may hold to be stored, the same rule as the officer's import: each column's length
-- (in UTF-16 units, as the form counts them), the number's form, and the forms the form's save
-- writes or its load shows unchanged. The faults, one text a column; empty when it may be stored.
CREATE OR REPLACE FUNCTION candidate_row_faults(p_row text[]) RETURNS text[]
    LANGUAGE plpgsql IMMUTABLE
    AS $body$
DECLARE
  v_names text[] := ARRAY['ss_no','first_name','last_name','birth_date','sex','h_addr1','h_city','h_st','h_zip','h_phone','f_phone','o_phone','race','o_name','o_addr1','o_city','o_st','o_zip','cur_pos','juris','ty_org','stat','cur_years','email'];
  v_longest integer[] := ARRAY[11,20,20,10,1,25,21,255,10,12,12,12,255,35,25,21,255,10,255,255,255,255,2,35];
  v_codes text[] := ARRAY['000','080','081','083','090','101','102','103','104','105','106','107','108','109','110','111','112','113','114','115','116','117','118','119','120','121','122','123','124','125','126','127','128','130','131','132','133','134','135','136','137','138','139','140','141','142','143','144','145','146','147','148','149','150','151','152','153','154','155','156','157','158','159','160','161','162','163','164','165','166','167','168','169','170','171','172','173','174','175','176','177','178','179','180','181','182','183','184','185','186','187','188','189','190','191','192','193','194','195','196','197','198','199','200','201','202','203','204','205','206','207','208','209','210','211','212','213','214','215','216','217','218','219','220','221','222','223','224','225','226','227','228','229','230','231','232','233','234','235','236','237','238','239','240','241','242','243','244','245','246','247','248','249','250','251','252','253','254','255','256','257','362','384','385','386','387','388','389','390','391','392','393','394','395','396','501','502','503','505','506','507','508','510','511','512','513','514','515','516','517','518','519','520','521','522','523','524','525','526','527','528','529','530','531','532','533','534','535','536','537','538','539','540','541','542','543','544','545','546','547','548','549','550','551','552','553','554','555','556','557','558','559','560','561','562','563','564','565','566','567','568','569','570','571','572','573','574','575','576','577','578','579','580','581','582','583','584','585','586','587','588','589','590','591','592','593','594','595','597','598','599','600','601','602','603','604','605','606','607','608','609','610','611','612','614','615','616','617'];
  -- The entries of the lists whose position is stored: race, juris, ty_org, stat.
  v_entries integer[] := ARRAY[6, 10, 5, 5];
  v_lists integer[] := ARRAY[13, 20, 21, 22];
  -- What QString::trimmed() takes for a blank.
  v_blank text := '[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]';
  v_faults text[] := '{}';
  v_value text;
  v_parts text[];
  v_month integer;
  v_day integer;
  v_year integer;
  v_i integer;
BEGIN
  IF pg_catalog.cardinality(p_row) IS DISTINCT FROM 24 THEN
    RETURN ARRAY['a row holds the 24 values of tblCandidate'];
  END IF;
  FOR v_i IN 1 .. 24 LOOP
    v_value := p_row[v_i];
    IF v_value IS NOT NULL
       AND pg_catalog.length(v_value)
           + pg_catalog.length(pg_catalog.regexp_replace(v_value, '[^\U00010000-\U0010FFFF]', '', 'g'))
           > v_longest[v_i] THEN
      v_faults := v_faults || pg_catalog.format('%s: longer than %s character%s', v_names[v_i], v_longest[v_i],
                                                CASE WHEN v_longest[v_i] = 1 THEN '' ELSE 's' END);
    END IF;
  END LOOP;
  IF pg_catalog.cardinality(v_faults) > 0 THEN
    RETURN v_faults;
  END IF;

  IF p_row[1] IS NULL OR p_row[1] !~ '^[0-9]{3}-[0-9]{2}-[0-9]{4}$' THEN
    v_faults := v_faults || 'ss_no: not a number ###-##-####'::text;
  END IF;

  -- A birthday as the load lays it out: month and day of one or two digits, a year of two
  -- (1900s) or four, blanks around each piece; or the blank mask.
  v_value := p_row[4];
  IF v_value IS NOT NULL AND v_value <> '' AND v_value !~ '^ *## */ *## */ *#### *$' THEN
    v_parts := pg_catalog.regexp_match(v_value, '^ *([0-9]{1,2}) */ *([0-9]{1,2}) */ *([0-9]{4}|[0-9]{2}) *$');
    IF v_parts IS NULL THEN
      v_faults := v_faults || 'birth_date: not a birthday mm/dd/yyyy between 1900 and 2099'::text;
    ELSE
      v_month := v_parts[1]::integer;
      v_day := v_parts[2]::integer;
      v_year := CASE WHEN pg_catalog.length(v_parts[3]) = 2 THEN 1900 + v_parts[3]::integer ELSE v_parts[3]::integer END;
      IF v_year < 1900 OR v_year > 2099 OR v_month < 1 OR v_month > 12 OR v_day < 1
         OR v_day > (CASE WHEN v_month = 2 AND (v_year % 4 = 0 AND v_year % 100 <> 0 OR v_year % 400 = 0) THEN 29
                          ELSE (ARRAY[31,28,31,30,31,30,31,31,30,31,30,31])[v_month] END) THEN
        v_faults := v_faults || 'birth_date: not a birthday mm/dd/yyyy between 1900 and 2099'::text;
      END IF;
    END IF;
  END IF;

  -- Telephones: the mask laid out with every digit, or blank; the fax and the office's number
  -- may also be a lone "-" (the load leaves the field blank for it).
  FOR v_i IN 10 .. 12 LOOP
    v_value := p_row[v_i];
    IF v_value IS NOT NULL AND v_value <> '' AND v_value <> '### ###-####'
       AND v_value !~ '^[0-9]{3} [0-9]{3}-[0-9]{4}$'
       AND NOT (v_i > 10 AND v_value ~ '^ *-? *$') THEN
      v_faults := v_faults || pg_catalog.format('%s: not a phone number ### ###-####', v_names[v_i]);
    END IF;
  END LOOP;

  -- ZIP codes, as the load lays them out: five digits (or five and a dash) gain the unfilled
  -- extension; then five digits, a dash and four digits or "####", or the blank mask.
  FOREACH v_i IN ARRAY ARRAY[9, 18] LOOP
    v_value := p_row[v_i];
    IF v_value IS NOT NULL AND v_value <> '' THEN
      v_parts := ARRAY[pg_catalog.regexp_replace(v_value, '^' || v_blank || '+|' || v_blank || '+$', '', 'g')];
      IF pg_catalog.length(v_parts[1]) = 6 THEN
        v_value := v_parts[1] || '####';
      ELSIF pg_catalog.length(v_parts[1]) = 5 THEN
        v_value := v_parts[1] || '-####';
      END IF;
      IF v_value <> '#####-####' AND v_value !~ '^[0-9]{5}-([0-9]{4}|####)$' THEN
        v_faults := v_faults || pg_catalog.format('%s: not a ZIP code #####-####', v_names[v_i]);
      END IF;
    END IF;
  END LOOP;

  -- List positions as the save writes them: -1 (none chosen) up to the list's last entry.
  FOR v_i IN 1 .. 4 LOOP
    v_value := p_row[v_lists[v_i]];
    IF v_value IS NOT NULL AND v_value <> ''
       AND NOT (v_value ~ '^(-1|0|[1-9][0-9]{0,8})$' AND v_value::integer < v_entries[v_i]) THEN
      v_faults := v_faults || pg_catalog.format('%s: not a position of its list (-1 to %s)', v_names[v_lists[v_i]],
                                                v_entries[v_i] - 1);
    END IF;
    -- The position code sits between race and juris among the faults, as the columns do.
    IF v_i = 1 AND p_row[19] IS NOT NULL AND p_row[19] <> '' AND NOT (p_row[19] = ANY (v_codes)) THEN
      v_faults := v_faults || 'cur_pos: not a position code of its list'::text;
    END IF;
  END LOOP;
  RETURN v_faults;
END $body$;

-- A station's look-up, asked: counted against the station's minute and recorded, whether the
-- number is registered or not, and refused (recorded as such) past the limit. It answers only
-- the request's number; the answer is read in a later transaction (candidate_answer), so that
-- nothing about the number leaves the server before the count and the entry are committed.
-- Whether a station is refused depends only on the look-ups it was answered before, never on
-- the number asked: a refusal tells nothing of it. Its bookkeeping commits without waiting for
-- a synchronous standby.
CREATE OR REPLACE FUNCTION candidate_ask(p_number text) RETURNS bigint
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
DECLARE
  v_role name := SESSION_USER;
  v_address text := coalesce(pg_catalog.host(pg_catalog.inet_client_addr()), '');
  v_now timestamptz;
  v_found_budget integer;
  v_missing_budget integer;
  v_found_count bigint;
  v_missing_count bigint;
  v_found boolean;
  v_refused boolean := false;
  v_request bigint;
BEGIN
  IF p_number IS NULL THEN
    RAISE EXCEPTION 'a look-up names a number' USING ERRCODE = '22023';
  END IF;
  PERFORM pg_catalog.set_config('synchronous_commit'::text, 'local'::text, true);
  SELECT coalesce(l.clock, pg_catalog.now()), l.found_per_minute, l.not_found_per_minute
    INTO v_now, v_found_budget, v_missing_budget FROM tblstationlimit l;
  SELECT b.found_per_minute, b.not_found_per_minute INTO v_found_budget, v_missing_budget
    FROM tblstationbudget b WHERE b.role_name = v_role;
  IF NOT FOUND THEN
    SELECT l.found_per_minute, l.not_found_per_minute INTO v_found_budget, v_missing_budget FROM tblstationlimit l;
  END IF;
  v_found := EXISTS (SELECT 1 FROM tblcandidate c WHERE c.ss_no = p_number);
  -- The table's owner and the officer read the table anyway: no limit for them.
  IF NOT pg_catalog.pg_has_role(v_role, (SELECT c.relowner FROM pg_catalog.pg_class c
                                          WHERE c.oid = 'tblcandidate'::regclass), 'MEMBER')
     AND NOT pg_catalog.has_table_privilege(v_role, 'tblcandidate'::regclass, 'SELECT') THEN
    SELECT pg_catalog.count(*) FILTER (WHERE r.found), pg_catalog.count(*) FILTER (WHERE NOT r.found)
      INTO v_found_count, v_missing_count
      FROM tbllookuprequest r
      WHERE r.role_name = v_role AND r.client_address = v_address AND NOT r.refused
        AND r.asked_at > v_now - '1 minute'::interval AND r.asked_at <= v_now;
    v_refused := v_found_count >= v_found_budget OR v_missing_count >= v_missing_budget;
  END IF;
  INSERT INTO tbllookuprequest (asked_at, asked_in, role_name, client_address, ss_no, found, refused)
    VALUES (v_now, pg_catalog.pg_current_xact_id(), v_role, v_address, p_number, v_found, v_refused)
    RETURNING request INTO v_request;
  -- Requests older than a day are answered no more; the trail keeps what they were.
  IF v_request % 1000 = 0 THEN
    DELETE FROM tbllookuprequest r WHERE r.asked_at < v_now - '1 day'::interval;
  END IF;
  INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address)
    VALUES (v_now, CASE WHEN v_refused THEN 'look-up refused' WHEN v_found THEN 'look-up' ELSE 'look-up, none' END,
            p_number, pg_catalog.current_setting('application_name'::text), v_role, nullif(v_address, ''));
  RETURN v_request;
END $body$;

-- The request `p_request` of this station, when it may be read now: asked by the same role, in
-- a transaction before this one (its count and entry committed), not refused, and lately enough
-- for the trainee in front of the station. Raises otherwise.
CREATE OR REPLACE FUNCTION candidate_request(p_request bigint) RETURNS tbllookuprequest
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    AS $body$
DECLARE
  v_request tbllookuprequest;
  v_now timestamptz := coalesce((SELECT l.clock FROM tblstationlimit l), pg_catalog.now());
BEGIN
  SELECT * INTO v_request FROM tbllookuprequest r WHERE r.request = p_request AND r.role_name = SESSION_USER;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'no look-up % of this station', p_request USING ERRCODE = '22023';
  END IF;
  IF v_request.asked_in = pg_catalog.pg_current_xact_id_if_assigned() THEN
    RAISE EXCEPTION 'a look-up is answered in a transaction after the one that asked it' USING ERRCODE = '25001';
  END IF;
  IF v_request.refused THEN
    RAISE EXCEPTION 'too many look-ups from this station: try again in a minute' USING ERRCODE = '54000';
  END IF;
  IF v_request.asked_at < v_now - '12 hours'::interval THEN
    RAISE EXCEPTION 'the look-up % is too old: look the number up again', p_request USING ERRCODE = '22023';
  END IF;
  RETURN v_request;
END $body$;

-- The answer to a look-up: the number's first row, if it has one. Any number of times while the
-- request may be read (the station's final screen reads the name again), never counted again.
-- No request (NULL) answers nothing: a new connection's first call, made to ready the session.
CREATE OR REPLACE FUNCTION candidate_answer(p_request bigint) RETURNS SETOF tblcandidate
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    AS $body$
DECLARE
  v_request tbllookuprequest;
BEGIN
  IF p_request IS NULL THEN
    RETURN;
  END IF;
  v_request := candidate_request(p_request);
  RETURN QUERY SELECT * FROM tblcandidate c WHERE c.ss_no = v_request.ss_no ORDER BY c.row_order LIMIT 1;
END $body$;

-- The row lock that keeps saves of one number apart (and the officer's erase of it).
CREATE OR REPLACE FUNCTION candidate_lock_number(p_number text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
BEGIN
  PERFORM 1 FROM tblnumberlock n
    WHERE n.bucket = (pg_catalog.hashtextextended(p_number::text, 0::bigint) & 1023::bigint)::integer
    FOR UPDATE;
END $body$;

-- A station's save of one registration, after a look-up of its number (p_request): stored as
-- the number's one row when the number's first row still holds what the station showed
-- (p_expected; none when p_expect_row is false), or left alone when it holds the new row
-- already (a save tried again after its answer was lost: 2) or anything else (changed
-- meanwhile: -1). A row the form's rule refuses is refused (22023) and nothing stored. A
-- registration or a change is recorded, a change with the names of the columns it altered,
-- never their values. 0: registered, 1: changed.
CREATE OR REPLACE FUNCTION candidate_save(p_request bigint, p_number text, p_row text[], p_expect_row boolean,
                                          p_expected text[]) RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
DECLARE
  v_request tbllookuprequest := candidate_request(p_request);
  v_now timestamptz := coalesce((SELECT l.clock FROM tblstationlimit l), pg_catalog.now());
  v_names text[] := ARRAY['ss_no','first_name','last_name','birth_date','sex','h_addr1','h_city','h_st','h_zip','h_phone','f_phone','o_phone','race','o_name','o_addr1','o_city','o_st','o_zip','cur_pos','juris','ty_org','stat','cur_years','email'];
  v_old tblcandidate;
  v_had boolean;
  v_values text[];
  v_changed text;
  v_faults text[];
BEGIN
  IF p_number IS NULL OR p_number IS DISTINCT FROM v_request.ss_no
     OR pg_catalog.cardinality(p_row) IS DISTINCT FROM 24 OR p_row[1] IS DISTINCT FROM p_number THEN
    RAISE EXCEPTION 'a save carries the number it looked up and the 24 values of its row' USING ERRCODE = '22023';
  END IF;
  v_faults := candidate_row_faults(p_row);
  IF pg_catalog.cardinality(v_faults) > 0 THEN
    RAISE EXCEPTION 'the registration may not be stored: %', pg_catalog.array_to_string(v_faults, '; ')
      USING ERRCODE = '22023';
  END IF;
  PERFORM candidate_lock_number(p_number);
  SELECT * INTO v_old FROM tblcandidate c WHERE c.ss_no = p_number ORDER BY c.row_order LIMIT 1;
  v_had := FOUND;
  IF v_had THEN v_values := ARRAY[v_old.ss_no,v_old.first_name,v_old.last_name,v_old.birth_date,v_old.sex,v_old.h_addr1,v_old.h_city,v_old.h_st,v_old.h_zip,v_old.h_phone,v_old.f_phone,v_old.o_phone,v_old.race,v_old.o_name,v_old.o_addr1,v_old.o_city,v_old.o_st,v_old.o_zip,v_old.cur_pos,v_old.juris,v_old.ty_org,v_old.stat,v_old.cur_years,v_old.email]; END IF;
  IF p_expect_row IS NOT NULL AND (p_expect_row IS DISTINCT FROM v_had OR (v_had AND (pg_catalog.cardinality(p_expected) IS DISTINCT FROM 24 OR EXISTS (SELECT 1 FROM pg_catalog.generate_series(1, 24) i WHERE v_values[i] IS DISTINCT FROM p_expected[i])))) THEN
    IF v_had AND NOT EXISTS (SELECT 1 FROM pg_catalog.generate_series(1, 24) i WHERE v_values[i] IS DISTINCT FROM p_row[i]) THEN RETURN 2; END IF;
    RETURN -1;
  END IF;
  DELETE FROM tblcandidate c WHERE c.ss_no = p_number;
  INSERT INTO tblcandidate (ss_no, first_name, last_name, birth_date, sex, h_addr1, h_city, h_st, h_zip, h_phone, f_phone, o_phone, race, o_name, o_addr1, o_city, o_st, o_zip, cur_pos, juris, ty_org, stat, cur_years, email) VALUES (p_row[1],p_row[2],p_row[3],p_row[4],p_row[5],p_row[6],p_row[7],p_row[8],p_row[9],p_row[10],p_row[11],p_row[12],p_row[13],p_row[14],p_row[15],p_row[16],p_row[17],p_row[18],p_row[19],p_row[20],p_row[21],p_row[22],p_row[23],p_row[24]);
  IF v_had THEN
    SELECT pg_catalog.string_agg(v_names[i], ',' ORDER BY i) INTO v_changed FROM pg_catalog.generate_series(1, 24) i
      WHERE v_values[i] IS DISTINCT FROM p_row[i];
  END IF;
  INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address, columns_changed)
    VALUES (v_now, CASE WHEN v_had THEN 'change' ELSE 'registration' END, p_number,
            pg_catalog.current_setting('application_name'::text), SESSION_USER,
            pg_catalog.host(pg_catalog.inet_client_addr()), v_changed);
  RETURN CASE WHEN v_had THEN 1 ELSE 0 END;
END $body$;

-- Whether the number a look-up asked for has `p_row` as its first row: a save's answer, read
-- back when the station's wait for it was cut short.
CREATE OR REPLACE FUNCTION candidate_holds(p_request bigint, p_row text[]) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    AS $body$
DECLARE
  v_request tbllookuprequest := candidate_request(p_request);
  v_old tblcandidate;
BEGIN
  SELECT * INTO v_old FROM tblcandidate c WHERE c.ss_no = v_request.ss_no ORDER BY c.row_order LIMIT 1;
  RETURN FOUND AND pg_catalog.cardinality(p_row) = 24 AND NOT EXISTS (SELECT 1 FROM pg_catalog.generate_series(1, 24) i WHERE (ARRAY[v_old.ss_no,v_old.first_name,v_old.last_name,v_old.birth_date,v_old.sex,v_old.h_addr1,v_old.h_city,v_old.h_st,v_old.h_zip,v_old.h_phone,v_old.f_phone,v_old.o_phone,v_old.race,v_old.o_name,v_old.o_addr1,v_old.o_city,v_old.o_st,v_old.o_zip,v_old.cur_pos,v_old.juris,v_old.ty_org,v_old.stat,v_old.cur_years,v_old.email])[i] IS DISTINCT FROM p_row[i]);
END $body$;

-- The officer's erase of a number: masks the number in every entry of the trail (the erase's
-- own entry, written by the trigger below, among them); refused while the number still has a
-- registration.
CREATE OR REPLACE FUNCTION candidate_audit_erase(p_number text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
DECLARE v_masked text := '***-**-' || pg_catalog."right"(p_number::text, 4::integer);
BEGIN
  IF EXISTS (SELECT 1 FROM tblcandidate c WHERE c.ss_no = p_number) THEN
    RAISE EXCEPTION 'the number still has a registration' USING ERRCODE = '22023';
  END IF;
  UPDATE tblcandidateaudit a SET ss_no = v_masked WHERE a.ss_no = p_number;
  UPDATE tbllookuprequest r SET ss_no = v_masked WHERE r.ss_no = p_number;
END $body$;

-- An entry for a change to the table made by anyone but its owner, written for the trigger
-- below: it refuses to write anything when not called from within a trigger, so that holding
-- EXECUTE on it lets nobody write entries of their own.
CREATE OR REPLACE FUNCTION candidate_record_change(p_what text, p_number text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    AS $body$
BEGIN
  IF pg_catalog.pg_trigger_depth() < 1 THEN
    RAISE EXCEPTION 'the trail records changes made to the table, nothing else' USING ERRCODE = '42501';
  END IF;
  INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address)
    VALUES (coalesce((SELECT l.clock FROM tblstationlimit l), pg_catalog.now()), p_what, p_number,
            pg_catalog.current_setting('application_name'::text), SESSION_USER,
            pg_catalog.host(pg_catalog.inet_client_addr()));
END $body$;

-- Runs with the rights of whoever changes the table: the owner's own functions (a station's
-- save) record what they do themselves; every other change is recorded here, the officer's
-- import and erase and any statement typed in psql alike.
CREATE OR REPLACE FUNCTION candidate_changed() RETURNS trigger
    LANGUAGE plpgsql
    AS $body$
BEGIN
  IF pg_catalog.pg_has_role(CURRENT_USER, (SELECT c.relowner FROM pg_catalog.pg_class c WHERE c.oid = TG_RELID),
                            'USAGE') THEN
    RETURN NULL;
  END IF;
  IF TG_OP = 'INSERT' THEN
    PERFORM candidate_record_change('import', NEW.ss_no);
  ELSIF TG_OP = 'DELETE' THEN
    PERFORM candidate_record_change('erase', OLD.ss_no);
  ELSE
    PERFORM candidate_record_change('change', NEW.ss_no);
    IF NEW.ss_no IS DISTINCT FROM OLD.ss_no THEN
      PERFORM candidate_record_change('change', OLD.ss_no);
    END IF;
  END IF;
  RETURN NULL;
END $body$;
CREATE TRIGGER trgCandidateChanged AFTER INSERT OR UPDATE OR DELETE ON tblCandidate
    FOR EACH ROW EXECUTE FUNCTION candidate_changed();

-- Each privileged function's search path: pg_catalog, this schema and, last, the caller's
-- temporary schema (searched first when not named), so that no object of the caller's can stand
-- in for one of ours.
DO $pin$
DECLARE v_function regprocedure;
BEGIN
  FOREACH v_function IN ARRAY ARRAY['candidate_ask(text)', 'candidate_request(bigint)', 'candidate_answer(bigint)',
      'candidate_lock_number(text)', 'candidate_save(bigint, text, text[], boolean, text[])',
      'candidate_holds(bigint, text[])', 'candidate_audit_erase(text)', 'candidate_record_change(text, text)',
      'candidate_row_faults(text[])', 'candidate_changed()']::regprocedure[]
  LOOP
    EXECUTE pg_catalog.format('ALTER FUNCTION %s SET search_path = pg_catalog, %I, pg_temp', v_function,
                              pg_catalog.current_schema());
  END LOOP;
END $pin$;

REVOKE ALL ON FUNCTION candidate_ask(text) FROM PUBLIC;
REVOKE ALL ON FUNCTION candidate_request(bigint) FROM PUBLIC;
REVOKE ALL ON FUNCTION candidate_answer(bigint) FROM PUBLIC;
REVOKE ALL ON FUNCTION candidate_lock_number(text) FROM PUBLIC;
REVOKE ALL ON FUNCTION candidate_save(bigint, text, text[], boolean, text[]) FROM PUBLIC;
REVOKE ALL ON FUNCTION candidate_holds(bigint, text[]) FROM PUBLIC;
REVOKE ALL ON FUNCTION candidate_audit_erase(text) FROM PUBLIC;
-- Whoever may change the table runs the trigger, and the trigger this function.
GRANT EXECUTE ON FUNCTION candidate_record_change(text, text) TO PUBLIC;

-- What a station does, given to the stations' group.
DO $usage$
BEGIN
  IF NOT pg_catalog.has_schema_privilege('candidate_station', pg_catalog.current_schema(), 'USAGE') THEN
    EXECUTE pg_catalog.format('GRANT USAGE ON SCHEMA %I TO candidate_station', pg_catalog.current_schema());
  END IF;
END $usage$;
GRANT EXECUTE ON FUNCTION candidate_ask(text), candidate_answer(bigint),
    candidate_save(bigint, text, text[], boolean, text[]), candidate_holds(bigint, text[]) TO candidate_station;

DO $officers$
DECLARE v_role name;
BEGIN
  FOR v_role IN SELECT o.role_name FROM pg_temp.officers_before o LOOP
    EXECUTE pg_catalog.format('GRANT EXECUTE ON FUNCTION candidate_lock_number(text), candidate_ask(text), '
                              'candidate_answer(bigint) TO %I', v_role);
  END LOOP;
END $officers$;

-- No role but the owner's keeps temporary objects in the store's database (a station filled the
-- disk with them), where the owner owns the database; candidate-db check says how otherwise.
DO $temporary$
BEGIN
  IF pg_catalog.pg_has_role((SELECT d.datdba FROM pg_catalog.pg_database d WHERE d.datname = pg_catalog.current_database()),
                            'USAGE') THEN
    EXECUTE pg_catalog.format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', pg_catalog.current_database());
  END IF;
END $temporary$;
