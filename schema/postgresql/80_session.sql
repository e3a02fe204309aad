-- Session-private tables. In the host's Oracle database KALDO_SESSION and
-- CLAUSULA_IN hold rows that only the session that wrote them sees: the host
-- publishes its connection parameters for the module in KALDO_SESSION, and
-- several stations share one plant server. Here each is a table with a
-- session key column, and a view under the Oracle name that shows and
-- changes only the current session's rows (inserts through the view take the
-- key from the column's default).

-- The current session's key: its server process id and start time, so that a
-- later session that gets the same process id does not see stale rows. It
-- reads pg_stat_activity with its owner's rights (after SET ROLE the session
-- could no longer see its own start time) and is kept in a session setting.
CREATE FUNCTION kaldo.kaldo_session_key()
RETURNS text LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    v_key text := current_setting('kaldo.session_key', true);
BEGIN
    IF v_key IS NULL OR v_key = '' THEN
        SELECT pg_backend_pid()::text || '.'
               || coalesce((extract(epoch FROM a.backend_start) * 1000000)::bigint::text,
                           md5(random()::text || clock_timestamp()::text))
          INTO v_key
          FROM pg_stat_activity a
         WHERE a.pid = pg_backend_pid();
        PERFORM set_config('kaldo.session_key', v_key, false);
    END IF;
    RETURN v_key;
END
$$;

CREATE TABLE kaldo.kaldo_session_all (
    session_key  text NOT NULL DEFAULT kaldo.kaldo_session_key(),
    name         varchar(200),
    c_value      varchar(4000),
    n_value      numeric
);
CREATE INDEX ix_kaldo_session_all_key ON kaldo.kaldo_session_all (session_key, name);

CREATE VIEW kaldo.kaldo_session AS
SELECT name, c_value, n_value
  FROM kaldo.kaldo_session_all
 WHERE session_key = kaldo.kaldo_session_key();

-- CLAUSULA_IN was created from the Oracle-form DDL: it becomes the table
-- behind a view of the same columns.
ALTER TABLE kaldo.clausula_in RENAME TO clausula_in_all;
DROP INDEX kaldo.ix_clausula_in_chave;
ALTER TABLE kaldo.clausula_in_all ADD COLUMN session_key text NOT NULL DEFAULT kaldo.kaldo_session_key();
CREATE INDEX ix_clausula_in_all_key ON kaldo.clausula_in_all (session_key, chave);
-- Its rows are a session's scratch, read back by the statement that staged
-- them and worthless once the session has gone: the table is not written to
-- the server's log (a commit that wrote nothing else waits for no disk
-- write) and a crash of the server empties it, with every session.
ALTER TABLE kaldo.clausula_in_all SET UNLOGGED;

CREATE VIEW kaldo.clausula_in AS
SELECT chave, numero, data, caracter
  FROM kaldo.clausula_in_all
 WHERE session_key = kaldo.kaldo_session_key();
