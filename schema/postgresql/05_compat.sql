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
