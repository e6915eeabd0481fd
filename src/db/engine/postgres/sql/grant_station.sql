-- What a station's role may do: look up one number, save one registration and read a save
-- back, through the table owner's functions; no right on any table.
--
-- Run as the table's owner: psql -v role=NAME -1 -f grant_station.sql
SELECT pg_catalog.set_config('prjdaro.role', :'role', true);
DO $usage$
DECLARE v_role text := pg_catalog.current_setting('prjdaro.role');
BEGIN
  IF NOT pg_catalog.has_schema_privilege(v_role, pg_catalog.current_schema(), 'USAGE') THEN
    EXECUTE pg_catalog.format('GRANT USAGE ON SCHEMA %I TO %I', pg_catalog.current_schema(), v_role);
  END IF;
END $usage$;
GRANT EXECUTE ON FUNCTION candidate_lookup(text), candidate_save(text, text[], boolean, text[]),
    candidate_holds(text, text[]) TO :"role";
