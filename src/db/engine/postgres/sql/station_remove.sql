-- A station taken away: its login role may no longer log in, and is dropped (it owns nothing
-- and holds no right of its own); its own look-up budget goes with it. The trail keeps its name.
--
-- Run as the table's owner (CREATEROLE): psql -v role=NAME -1 -f station_remove.sql
SELECT pg_catalog.set_config('prjdaro.role', :'role', true);
DO $remove$
DECLARE v_role text := pg_catalog.current_setting('prjdaro.role');
BEGIN
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles r WHERE r.rolname = v_role AND r.rolcanlogin AND NOT r.rolsuper
                   AND pg_catalog.pg_has_role(v_role, 'candidate_station', 'MEMBER')) THEN
    RAISE EXCEPTION 'there is no station % (a login role of the stations'' group candidate_station)', v_role
      USING ERRCODE = '42704';
  END IF;
  EXECUTE pg_catalog.format('ALTER ROLE %I NOLOGIN', v_role);
  EXECUTE pg_catalog.format('DROP ROLE %I', v_role);
END $remove$;
DELETE FROM tblStationBudget WHERE role_name = :'role';
