-- A station's login role (or a role several stations share): a member of the stations' group,
-- which may look up one number, save one registration and read a save back, through the table
-- owner's functions; no right on any table.
--
-- Run as the table's owner: psql -v role=NAME -1 -f grant_station.sql
SELECT pg_catalog.set_config('prjdaro.role', :'role', true);
DO $member$
DECLARE v_role text := pg_catalog.current_setting('prjdaro.role');
BEGIN
  IF NOT pg_catalog.pg_has_role(v_role, 'candidate_station', 'MEMBER') THEN
    EXECUTE pg_catalog.format('GRANT candidate_station TO %I', v_role);
  END IF;
END $member$;
