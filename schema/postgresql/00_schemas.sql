-- The host system's schemas. orafce (schema "oracle") is created before this
-- file runs, by the plant creation itself, so that its absence gets a clear
-- message.
CREATE SCHEMA kaldo;
CREATE SCHEMA kaldo_pcp;
CREATE SCHEMA kaldo_ven;
CREATE SCHEMA kaldo_mat;
CREATE SCHEMA kaldo_fis;
CREATE SCHEMA kaldo_pec;

-- Oracle functions that orafce lacks, in the forms the station's statements
-- use them; the dialect adapter calls them by their qualified names.
CREATE SCHEMA kaldo_compat;

-- Oracle's implicit conversions that PostgreSQL refuses (postgresql/06_implicit.sql).
-- Unlike kaldo_compat, this schema is on every session's search path, after
-- pg_catalog: what it holds is found by name, and only where PostgreSQL has
-- nothing of its own for the types at hand.
CREATE SCHEMA kaldo_implicit;
