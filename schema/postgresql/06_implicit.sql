-- Oracle's implicit conversions, for the plant's own statements (label
-- layouts) that Oracle runs and PostgreSQL would refuse. The schema follows
-- pg_catalog on the session's search path (postgres_backend.cpp), so these
-- are only ever chosen where PostgreSQL finds no function or operator of its
-- own for the types at hand: a statement PostgreSQL already runs resolves as
-- before. (An implicit cast from numbers to text would serve too, but it is
-- global to the database, needs a superuser, and would change how many
-- correct statements resolve.)

-- TO_CHAR of a text, and of NULL ("function to_char(unknown) is not unique"
-- on PostgreSQL): Oracle gives the text as it is, and Null for Null. With a
-- model, Oracle reads the text as a number first (ORA-01722 when it is not
-- one; "invalid input syntax for type numeric" here).
CREATE FUNCTION kaldo_implicit.to_char(p_text text)
RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT p_text $$;
CREATE FUNCTION kaldo_implicit.to_char(p_text text, p_format text)
RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT pg_catalog.to_char(p_text::numeric, p_format) $$;

-- A text compared with a number (WHERE CODIGO_PRODUTO = 1002, IN (1002,
-- 2001), DECODE(CODIGO_PRODUTO, 1002, ...)): Oracle converts the text to a
-- number, and fails as TO_NUMBER would when it is not one ("invalid input
-- syntax for type numeric" here). A comparison of a text with a text, or of
-- a number with a literal or a parameter, keeps PostgreSQL's own operator.
CREATE FUNCTION kaldo_implicit.text_eq_number(p_text text, p_number numeric)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_text::numeric = p_number $$;
CREATE FUNCTION kaldo_implicit.text_ne_number(p_text text, p_number numeric)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_text::numeric <> p_number $$;
CREATE FUNCTION kaldo_implicit.text_lt_number(p_text text, p_number numeric)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_text::numeric < p_number $$;
CREATE FUNCTION kaldo_implicit.text_le_number(p_text text, p_number numeric)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_text::numeric <= p_number $$;
CREATE FUNCTION kaldo_implicit.text_gt_number(p_text text, p_number numeric)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_text::numeric > p_number $$;
CREATE FUNCTION kaldo_implicit.text_ge_number(p_text text, p_number numeric)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_text::numeric >= p_number $$;

CREATE FUNCTION kaldo_implicit.number_eq_text(p_number numeric, p_text text)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_number = p_text::numeric $$;
CREATE FUNCTION kaldo_implicit.number_ne_text(p_number numeric, p_text text)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_number <> p_text::numeric $$;
CREATE FUNCTION kaldo_implicit.number_lt_text(p_number numeric, p_text text)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_number < p_text::numeric $$;
CREATE FUNCTION kaldo_implicit.number_le_text(p_number numeric, p_text text)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_number <= p_text::numeric $$;
CREATE FUNCTION kaldo_implicit.number_gt_text(p_number numeric, p_text text)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_number > p_text::numeric $$;
CREATE FUNCTION kaldo_implicit.number_ge_text(p_number numeric, p_text text)
RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT p_number >= p_text::numeric $$;

CREATE OPERATOR kaldo_implicit.= (LEFTARG = text, RIGHTARG = numeric, FUNCTION = kaldo_implicit.text_eq_number,
    COMMUTATOR = OPERATOR(kaldo_implicit.=), NEGATOR = OPERATOR(kaldo_implicit.<>));
CREATE OPERATOR kaldo_implicit.<> (LEFTARG = text, RIGHTARG = numeric, FUNCTION = kaldo_implicit.text_ne_number,
    COMMUTATOR = OPERATOR(kaldo_implicit.<>), NEGATOR = OPERATOR(kaldo_implicit.=));
CREATE OPERATOR kaldo_implicit.< (LEFTARG = text, RIGHTARG = numeric, FUNCTION = kaldo_implicit.text_lt_number,
    COMMUTATOR = OPERATOR(kaldo_implicit.>), NEGATOR = OPERATOR(kaldo_implicit.>=));
CREATE OPERATOR kaldo_implicit.<= (LEFTARG = text, RIGHTARG = numeric, FUNCTION = kaldo_implicit.text_le_number,
    COMMUTATOR = OPERATOR(kaldo_implicit.>=), NEGATOR = OPERATOR(kaldo_implicit.>));
CREATE OPERATOR kaldo_implicit.> (LEFTARG = text, RIGHTARG = numeric, FUNCTION = kaldo_implicit.text_gt_number,
    COMMUTATOR = OPERATOR(kaldo_implicit.<), NEGATOR = OPERATOR(kaldo_implicit.<=));
CREATE OPERATOR kaldo_implicit.>= (LEFTARG = text, RIGHTARG = numeric, FUNCTION = kaldo_implicit.text_ge_number,
    COMMUTATOR = OPERATOR(kaldo_implicit.<=), NEGATOR = OPERATOR(kaldo_implicit.<));

CREATE OPERATOR kaldo_implicit.= (LEFTARG = numeric, RIGHTARG = text, FUNCTION = kaldo_implicit.number_eq_text,
    COMMUTATOR = OPERATOR(kaldo_implicit.=), NEGATOR = OPERATOR(kaldo_implicit.<>));
CREATE OPERATOR kaldo_implicit.<> (LEFTARG = numeric, RIGHTARG = text, FUNCTION = kaldo_implicit.number_ne_text,
    COMMUTATOR = OPERATOR(kaldo_implicit.<>), NEGATOR = OPERATOR(kaldo_implicit.=));
CREATE OPERATOR kaldo_implicit.< (LEFTARG = numeric, RIGHTARG = text, FUNCTION = kaldo_implicit.number_lt_text,
    COMMUTATOR = OPERATOR(kaldo_implicit.>), NEGATOR = OPERATOR(kaldo_implicit.>=));
CREATE OPERATOR kaldo_implicit.<= (LEFTARG = numeric, RIGHTARG = text, FUNCTION = kaldo_implicit.number_le_text,
    COMMUTATOR = OPERATOR(kaldo_implicit.>=), NEGATOR = OPERATOR(kaldo_implicit.>));
CREATE OPERATOR kaldo_implicit.> (LEFTARG = numeric, RIGHTARG = text, FUNCTION = kaldo_implicit.number_gt_text,
    COMMUTATOR = OPERATOR(kaldo_implicit.<), NEGATOR = OPERATOR(kaldo_implicit.<=));
CREATE OPERATOR kaldo_implicit.>= (LEFTARG = numeric, RIGHTARG = text, FUNCTION = kaldo_implicit.number_ge_text,
    COMMUTATOR = OPERATOR(kaldo_implicit.<=), NEGATOR = OPERATOR(kaldo_implicit.<));
