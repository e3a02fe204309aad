-- TO_CHAR(number, format, 'NLS_NUMERIC_CHARACTERS=''dg''') : the number
-- formatted as TO_CHAR(number, format) does, then "." and "," (the decimal
-- and group characters that format gives) swapped for d and g.
CREATE FUNCTION kaldo_compat.to_char(p_value numeric, p_format text, p_nls text)
RETURNS text LANGUAGE plpgsql STABLE AS $$
DECLARE
    v_text  text := pg_catalog.to_char(p_value, p_format);
    v_chars text := substring(p_nls from '(?i)nls_numeric_characters\s*=\s*''(..)''');
BEGIN
    IF v_chars IS NULL THEN
        RETURN v_text;
    END IF;
    RETURN translate(v_text, '.,', v_chars);
END
$$;

-- TO_NUMBER(text) that takes the station's decimal comma ("12,5") as well as
-- a decimal point ("12.5"). When both appear, the later one is the decimal
-- separator and the other groups thousands.
CREATE FUNCTION kaldo_compat.to_number(p_text text)
RETURNS numeric LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    v_text  text := btrim(p_text);
    v_comma int;
    v_point int;
BEGIN
    IF v_text IS NULL OR v_text = '' THEN
        RETURN NULL;
    END IF;
    v_comma := length(v_text) - strpos(reverse(v_text), ',') + 1;
    v_point := length(v_text) - strpos(reverse(v_text), '.') + 1;
    IF strpos(v_text, ',') = 0 THEN
        RETURN v_text::numeric;
    ELSIF strpos(v_text, '.') = 0 OR v_comma > v_point THEN
        RETURN replace(replace(v_text, '.', ''), ',', '.')::numeric;
    ELSE
        RETURN replace(v_text, ',', '')::numeric;
    END IF;
END
$$;

CREATE FUNCTION kaldo_compat.to_number(p_value numeric)
RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT p_value $$;

-- TO_DATE(text) in the station's format: 'dd/mm/yyyy' or
-- 'dd/mm/yyyy hh24:mi:ss' (ISO 'yyyy-mm-dd[ hh:mi:ss]' is accepted too).
CREATE FUNCTION kaldo_compat.to_date(p_text text)
RETURNS oracle.date LANGUAGE plpgsql STABLE AS $$
DECLARE
    v_text text := btrim(p_text);
BEGIN
    IF v_text IS NULL OR v_text = '' THEN
        RETURN NULL;
    ELSIF v_text ~ '^\d{4}-' THEN
        RETURN v_text::timestamp;
    ELSIF length(v_text) > 10 THEN
        RETURN pg_catalog.to_timestamp(v_text, 'DD/MM/YYYY HH24:MI:SS')::timestamp;
    ELSE
        RETURN pg_catalog.to_timestamp(v_text, 'DD/MM/YYYY')::timestamp;
    END IF;
END
$$;

-- ---------------------------------------------------------------------------
-- Oracle's text and date built-ins as plant label layouts use them. orafce
-- has most of them under overloads that leave a number argument ambiguous
-- (RPAD(42, 5, '0')) or that keep PostgreSQL's answers where Oracle's differ
-- ('' where Oracle has Null, GREATEST ignoring a Null). These take text or a
-- number (written as TO_CHAR writes it), positions and counts as numbers
-- (Oracle cuts their fractions), and give Null for an empty text.

-- TO_CHAR(number) without a model: '12.5', '.5', '-3'.
CREATE FUNCTION kaldo_compat.number_text(p_value numeric)
RETURNS text LANGUAGE sql IMMUTABLE STRICT AS $$
    SELECT CASE WHEN p_value = 0 THEN '0'
                ELSE regexp_replace(trim_scale(p_value)::text, '^(-?)0\.', '\1.') END
$$;

-- SUBSTR(text, start[, count]): start 0 is 1, a negative start counts from
-- the end; Null for a count below 1 or a start outside the text.
CREATE FUNCTION kaldo_compat.substr(p_text text, p_start numeric, p_count numeric)
RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    v_length int := length(p_text);
    v_start  numeric := trunc(p_start);
    v_count  numeric := trunc(p_count);
BEGIN
    IF p_text IS NULL OR p_text = '' OR v_start IS NULL OR v_count IS NULL THEN
        RETURN NULL;
    END IF;
    IF v_start = 0 THEN
        v_start := 1;
    ELSIF v_start < 0 THEN
        v_start := v_length + v_start + 1;
    END IF;
    IF v_start < 1 OR v_start > v_length OR v_count < 1 THEN
        RETURN NULL;
    END IF;
    RETURN pg_catalog.substr(p_text, v_start::int, least(v_count, v_length)::int);
END
$$;
CREATE FUNCTION kaldo_compat.substr(p_text text, p_start numeric)
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.substr(p_text, p_start, length(p_text)) $$;
CREATE FUNCTION kaldo_compat.substr(p_value numeric, p_start numeric, p_count numeric)
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.substr(kaldo_compat.number_text(p_value), p_start, p_count) $$;
CREATE FUNCTION kaldo_compat.substr(p_value numeric, p_start numeric)
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.substr(kaldo_compat.number_text(p_value), p_start) $$;

-- LPAD/RPAD(text, n[, pad]): exactly n characters, cut when longer; Null
-- when n < 1.
CREATE FUNCTION kaldo_compat.pad(p_text text, p_length numeric, p_pad text, p_left boolean)
RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    v_length numeric := trunc(p_length);
BEGIN
    IF p_text IS NULL OR p_text = '' OR p_pad IS NULL OR p_pad = '' OR v_length IS NULL OR v_length < 1 THEN
        RETURN NULL;
    END IF;
    IF p_left THEN
        RETURN pg_catalog.lpad(p_text, v_length::int, p_pad);
    END IF;
    RETURN pg_catalog.rpad(p_text, v_length::int, p_pad);
END
$$;
-- A date given to a text function is its text as TO_CHAR(date) writes it
-- on this server (ISO); a date that is Null gives Null, as for any value.
CREATE FUNCTION kaldo_compat.date_text(p_value timestamp)
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT pg_catalog.to_char(p_value, 'YYYY-MM-DD HH24:MI:SS') $$;
CREATE FUNCTION kaldo_compat.lpad(p_text text, p_length numeric, p_pad text DEFAULT ' ')
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.pad(p_text, p_length, p_pad, true) $$;
CREATE FUNCTION kaldo_compat.lpad(p_value numeric, p_length numeric, p_pad text DEFAULT ' ')
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.pad(kaldo_compat.number_text(p_value), p_length, p_pad, true) $$;
CREATE FUNCTION kaldo_compat.rpad(p_text text, p_length numeric, p_pad text DEFAULT ' ')
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.pad(p_text, p_length, p_pad, false) $$;
CREATE FUNCTION kaldo_compat.rpad(p_value numeric, p_length numeric, p_pad text DEFAULT ' ')
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.pad(kaldo_compat.number_text(p_value), p_length, p_pad, false) $$;
CREATE FUNCTION kaldo_compat.lpad(p_value timestamp, p_length numeric, p_pad text DEFAULT ' ')
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.pad(kaldo_compat.date_text(p_value), p_length, p_pad, true) $$;
CREATE FUNCTION kaldo_compat.rpad(p_value timestamp, p_length numeric, p_pad text DEFAULT ' ')
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.pad(kaldo_compat.date_text(p_value), p_length, p_pad, false) $$;

-- INSTR(text, sought[, position[, occurrence]]): 1-based, 0 when not found;
-- a negative position searches backward from that many characters before
-- the end.
CREATE FUNCTION kaldo_compat.instr(p_text text, p_sought text, p_position numeric DEFAULT 1, p_occurrence numeric DEFAULT 1)
RETURNS numeric LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    v_position   numeric := trunc(p_position);
    v_occurrence numeric := trunc(p_occurrence);
    v_n int := length(p_text);
    v_m int := length(p_sought);
    v_seen int := 0;
    i int;
BEGIN
    IF p_text IS NULL OR p_text = '' OR p_sought IS NULL OR p_sought = '' OR v_position IS NULL OR v_occurrence IS NULL THEN
        RETURN NULL;
    END IF;
    IF v_occurrence < 1 THEN
        RAISE EXCEPTION 'ORA-01428: argument ''%'' is out of range (INSTR occurrence)', v_occurrence;
    END IF;
    IF v_position > 0 THEN
        FOR i IN v_position::int .. v_n - v_m + 1 LOOP
            IF pg_catalog.substr(p_text, i, v_m) = p_sought THEN
                v_seen := v_seen + 1;
                IF v_seen = v_occurrence THEN
                    RETURN i;
                END IF;
            END IF;
        END LOOP;
    ELSIF v_position < 0 THEN
        FOR i IN REVERSE least(v_n + v_position::int + 1, v_n - v_m + 1) .. 1 LOOP
            IF pg_catalog.substr(p_text, i, v_m) = p_sought THEN
                v_seen := v_seen + 1;
                IF v_seen = v_occurrence THEN
                    RETURN i;
                END IF;
            END IF;
        END LOOP;
    END IF;
    RETURN 0;
END
$$;
CREATE FUNCTION kaldo_compat.instr(p_value numeric, p_sought text, p_position numeric DEFAULT 1, p_occurrence numeric DEFAULT 1)
RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
    SELECT kaldo_compat.instr(kaldo_compat.number_text(p_value), p_sought, p_position, p_occurrence)
$$;

-- LENGTH: Null for Null (Oracle has no empty text).
CREATE FUNCTION kaldo_compat.length(p_text text)
RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT nullif(pg_catalog.length(p_text), 0) $$;
CREATE FUNCTION kaldo_compat.length(p_value numeric)
RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT pg_catalog.length(kaldo_compat.number_text(p_value)) $$;

-- REPLACE(text, sought[, replacement]): without a replacement (or with a
-- Null one) the sought text is removed; a Null sought text changes nothing.
CREATE FUNCTION kaldo_compat.replace(p_text text, p_sought text, p_replacement text DEFAULT NULL)
RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT nullif(CASE WHEN p_sought IS NULL OR p_sought = '' THEN p_text
                       ELSE pg_catalog.replace(p_text, p_sought, coalesce(p_replacement, '')) END, '')
$$;
CREATE FUNCTION kaldo_compat.replace(p_value numeric, p_sought text, p_replacement text DEFAULT NULL)
RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT kaldo_compat.replace(kaldo_compat.number_text(p_value), p_sought, p_replacement)
$$;

-- LTRIM/RTRIM(text[, set]): what is left, Null when nothing is.
CREATE FUNCTION kaldo_compat.ltrim(p_text text, p_set text DEFAULT ' ')
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT nullif(pg_catalog.ltrim(p_text, nullif(p_set, '')), '') $$;
CREATE FUNCTION kaldo_compat.ltrim(p_value numeric, p_set text DEFAULT ' ')
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.ltrim(kaldo_compat.number_text(p_value), p_set) $$;
CREATE FUNCTION kaldo_compat.rtrim(p_text text, p_set text DEFAULT ' ')
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT nullif(pg_catalog.rtrim(p_text, nullif(p_set, '')), '') $$;
CREATE FUNCTION kaldo_compat.rtrim(p_value numeric, p_set text DEFAULT ' ')
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.rtrim(kaldo_compat.number_text(p_value), p_set) $$;

-- TRIM(x) (without LEADING/TRAILING/BOTH/FROM): x without the blanks
-- around it, Null when nothing is left; a number or a date as its text.
CREATE FUNCTION kaldo_compat.trim(p_text text)
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT nullif(pg_catalog.btrim(p_text, ' '), '') $$;
CREATE FUNCTION kaldo_compat.trim(p_value numeric)
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.trim(kaldo_compat.number_text(p_value)) $$;
CREATE FUNCTION kaldo_compat.trim(p_value timestamp)
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.trim(kaldo_compat.date_text(p_value)) $$;

-- TRANSLATE(text, from, to): characters of `from` without a partner in `to`
-- are removed; Null when any argument is.
CREATE FUNCTION kaldo_compat.translate(p_text text, p_from text, p_to text)
RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT nullif(pg_catalog.translate(p_text, nullif(p_from, ''), nullif(p_to, '')), '')
$$;
CREATE FUNCTION kaldo_compat.translate(p_value numeric, p_from text, p_to text)
RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT kaldo_compat.translate(kaldo_compat.number_text(p_value), p_from, p_to) $$;

-- CHR(n) and ASCII(text): Unicode code points (the same as the plant's
-- Latin-1 codes up to 255).
CREATE FUNCTION kaldo_compat.chr(p_code numeric)
RETURNS text LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT pg_catalog.chr(trunc(p_code)::int) $$;
CREATE FUNCTION kaldo_compat.ascii(p_text text)
RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT pg_catalog.ascii(nullif(p_text, '')) $$;
CREATE FUNCTION kaldo_compat.ascii(p_value numeric)
RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT pg_catalog.ascii(kaldo_compat.number_text(p_value)) $$;

-- GREATEST/LEAST: Null as soon as one argument is Null.
CREATE FUNCTION kaldo_compat.greatest(VARIADIC p_values anycompatiblearray)
RETURNS anycompatible LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN array_position(p_values, NULL) IS NULL THEN (SELECT max(v) FROM unnest(p_values) v) END
$$;
CREATE FUNCTION kaldo_compat.least(VARIADIC p_values anycompatiblearray)
RETURNS anycompatible LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN array_position(p_values, NULL) IS NULL THEN (SELECT min(v) FROM unnest(p_values) v) END
$$;

-- MOD(m, n): m − n × TRUNC(m / n), the sign of m; MOD(m, 0) is m.
CREATE FUNCTION kaldo_compat.mod(p_m numeric, p_n numeric)
RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN p_n = 0 THEN p_m ELSE p_m - p_n * trunc(p_m / p_n) END
$$;

-- ADD_MONTHS(date, n): the same day n months on, the time kept; from the
-- last day of a month to the last day of the month reached, and a day the
-- month reached lacks becomes its last day.
CREATE FUNCTION kaldo_compat.add_months(p_date timestamp, p_months numeric)
RETURNS oracle.date LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE
        WHEN p_date IS NULL OR p_months IS NULL THEN NULL
        WHEN p_date::date = (date_trunc('month', p_date) + interval '1 month' - interval '1 day')::date
            THEN (date_trunc('month', p_date) + make_interval(months => trunc(p_months)::int + 1)
                  - interval '1 day' + p_date::time)::oracle.date
        ELSE (p_date + make_interval(months => trunc(p_months)::int))::oracle.date
    END
$$;

-- LAST_DAY(date): the last day of its month, the time kept.
CREATE FUNCTION kaldo_compat.last_day(p_date timestamp)
RETURNS oracle.date LANGUAGE sql IMMUTABLE STRICT AS $$
    SELECT (date_trunc('month', p_date) + interval '1 month' - interval '1 day' + p_date::time)::oracle.date
$$;

-- MONTHS_BETWEEN(d1, d2): whole months when both are the same day of the
-- month or both last days of months; otherwise the days and the time of
-- day count in 31-day months.
CREATE FUNCTION kaldo_compat.months_between(p_d1 timestamp, p_d2 timestamp)
RETURNS numeric LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    v_months numeric;
BEGIN
    IF p_d1 IS NULL OR p_d2 IS NULL THEN
        RETURN NULL;
    END IF;
    v_months := (extract(year FROM p_d1) - extract(year FROM p_d2)) * 12 + extract(month FROM p_d1) - extract(month FROM p_d2);
    IF extract(day FROM p_d1) = extract(day FROM p_d2)
       OR (p_d1::date = kaldo_compat.last_day(p_d1)::date AND p_d2::date = kaldo_compat.last_day(p_d2)::date) THEN
        RETURN v_months;
    END IF;
    RETURN v_months + (extract(day FROM p_d1) - extract(day FROM p_d2)
                       + (extract(epoch FROM p_d1::time) - extract(epoch FROM p_d2::time)) / 86400) / 31;
END
$$;
