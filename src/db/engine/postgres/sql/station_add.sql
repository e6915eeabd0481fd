-- A station's login role: a member of the stations' group, its connections limited, its
-- password given as a SCRAM verifier (the password itself never reaches the server).
--
-- Run as the table's owner (CREATEROLE):
--   psql -v role=NAME -v connections=3 -v verifier='SCRAM-SHA-256$...' -1 -f station_add.sql
SELECT pg_catalog.set_config('prjdaro.role', :'role', true), pg_catalog.set_config('prjdaro.connections', :'connections', true),
       pg_catalog.set_config('prjdaro.verifier', :'verifier', true);
DO $add$
BEGIN
  EXECUTE pg_catalog.format('CREATE ROLE %I LOGIN CONNECTION LIMIT %s PASSWORD %L IN ROLE candidate_station',
                            pg_catalog.current_setting('prjdaro.role'),
                            pg_catalog.current_setting('prjdaro.connections')::integer,
                            pg_catalog.current_setting('prjdaro.verifier'));
END $add$;
