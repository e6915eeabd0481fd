-- What the training officer's role may do: list, show, export, import and erase registrations,
-- and read the audit trail; the server records its changes itself. Its look-ups are not
-- limited. It may not change or remove
-- an entry, nor raise the look-up limit.
--
-- Run as the table's owner: psql -v role=NAME -1 -f grant_officer.sql
SELECT pg_catalog.set_config('prjdaro.role', :'role', true);
DO $usage$
DECLARE v_role text := pg_catalog.current_setting('prjdaro.role');
BEGIN
  IF NOT pg_catalog.has_schema_privilege(v_role, pg_catalog.current_schema(), 'USAGE') THEN
    EXECUTE pg_catalog.format('GRANT USAGE ON SCHEMA %I TO %I', pg_catalog.current_schema(), v_role);
  END IF;
END $usage$;
GRANT SELECT, INSERT, DELETE ON tblCandidate TO :"role";
GRANT SELECT ON tblCandidateAudit TO :"role";
GRANT EXECUTE ON FUNCTION candidate_audit_erase(text), candidate_lock_number(text) TO :"role";
-- A look-up as a station makes it, counted and recorded, never limited.
GRANT EXECUTE ON FUNCTION candidate_ask(text), candidate_answer(bigint) TO :"role";
-- A correction (candidate-db set) is saved as a station saves a change: held to the form's rule, recorded
-- with the columns it altered.
GRANT EXECUTE ON FUNCTION candidate_save(bigint, text, text[], boolean, text[]) TO :"role";
