-- Stored routines the station calls. A packaged routine PACKAGE.ROUTINE of a
-- schema is the function schema."package.routine"; the dialect adapter
-- writes the calls that way.

-- KALDO.SET_NLS_PARAMETERS: the session accepts dates bound as text in the
-- station's 'dd/mm/yyyy' order. Decimal commas are converted before they
-- reach the server.
CREATE FUNCTION kaldo.set_nls_parameters()
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    PERFORM set_config('DateStyle', 'ISO, DMY', false);
END
$$;

-- KALDO.PKG_KALDO.SET_EMPRESA / GET_EMPRESA: the session's current company,
-- kept in a session setting; GET_EMPRESA is null until SET_EMPRESA ran.
CREATE FUNCTION kaldo."pkg_kaldo.set_empresa"(p_codigo_empresa numeric)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    PERFORM set_config('kaldo.empresa', coalesce(p_codigo_empresa::text, ''), false);
END
$$;

CREATE FUNCTION kaldo."pkg_kaldo.get_empresa"()
RETURNS numeric LANGUAGE sql STABLE AS $$
    SELECT nullif(current_setting('kaldo.empresa', true), '')::numeric
$$;

-- KALDO_VEN.PKG_LAYOUT_EXP.SETAR_DATA_UTILIZACAO: records that a label
-- layout was just used.
CREATE FUNCTION kaldo_ven."pkg_layout_exp.setar_data_utilizacao"(p_id_layout_exp numeric)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    UPDATE kaldo_ven.layout_exp
       SET data_utilizacao = oracle.sysdate()
     WHERE id_layout_exp = p_id_layout_exp;
END
$$;
