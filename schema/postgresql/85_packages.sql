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

-- KALDO_VEN.PESO_BRUTO_PRODUTO(product, net weight, pieces, boxes, box
-- weight): the gross weight of boxes of a product: the net weight plus, per
-- box, the box (the given box weight when not 0, else the packaging's) and
-- its collective bags, plus a wrapper per piece. With net weight 0 it is
-- the tare. Null when the product does not exist.
CREATE FUNCTION kaldo_ven.peso_bruto_produto(p_sequencial_produto numeric, p_peso_liquido numeric,
                                             p_quantidade numeric, p_embalagens numeric, p_peso_caixa numeric)
RETURNS numeric LANGUAGE sql STABLE AS $$
    SELECT coalesce(p_peso_liquido, 0)
         + coalesce(p_embalagens, 1) * (coalesce(nullif(p_peso_caixa, 0), e.peso, 0)
                                        + coalesce(e.quantidade_embalagem, 0) * coalesce(e.embalagem_coletiva, 0))
         + coalesce(p_quantidade, 0) * coalesce(e.embalagem_individual, 0)
      FROM kaldo_ven.produto p
      LEFT JOIN kaldo_ven.embalagem e ON e.id_embalagem = p.id_embalagem
     WHERE p.sequencial_produto = p_sequencial_produto
$$;

-- KALDO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP: the state of an order in
-- production control, from its production periods.
-- SITUACAO_TABELA_PCP: 'Iniciada' while a period runs (no DATA_FIM),
-- 'Finalizada' when every period has ended, 'Não iniciada' without periods.
CREATE FUNCTION kaldo_pcp."pkg_historico_horas_tabela_pcp.situacao_tabela_pcp"(p_id_tabela_pcp numeric)
RETURNS text LANGUAGE sql STABLE AS $$
    SELECT CASE WHEN count(*) = 0 THEN 'Não iniciada'
                WHEN count(*) > count(h.data_fim) THEN 'Iniciada'
                ELSE 'Finalizada' END
      FROM kaldo_pcp.historico_horas_tabela_pcp h
     WHERE h.id_tabela_pcp = p_id_tabela_pcp
$$;

-- SITUACAO_HISTORICO: the SITUACAO of the order's newest period (null
-- without periods).
CREATE FUNCTION kaldo_pcp."pkg_historico_horas_tabela_pcp.situacao_historico"(p_id_tabela_pcp numeric)
RETURNS text LANGUAGE sql STABLE AS $$
    SELECT h.situacao
      FROM kaldo_pcp.historico_horas_tabela_pcp h
     WHERE h.id_tabela_pcp = p_id_tabela_pcp
     ORDER BY h.data_inicio DESC, h.id_historico_horas_tabela_pcp DESC
     LIMIT 1
$$;

-- KALDO_PCP.PKG_LINHA_PRODUCAO.VISUALIZAOPTURNO(order, line, kind): whether
-- the order is shown to the line's current shift (0: hidden). The plant
-- keeps no shift restrictions here: every order is shown.
CREATE FUNCTION kaldo_pcp."pkg_linha_producao.visualizaopturno"(p_id_tabela_pcp numeric, p_id_linha_producao numeric,
                                                                 p_tipo text)
RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
    SELECT 1::numeric
$$;

-- KALDO_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(lot date, product code, lot
-- number, date format): the lot's label text, the date in the
-- destination's format (DDMMYY when it has none), the product code and the
-- lot number in three digits: "150324-1002-001".
CREATE FUNCTION kaldo_pcp."pkg_lote_separacao.etiqueta_lote"(p_data_lote timestamp, p_codigo_produto text,
                                                              p_sequencia_lote numeric, p_formatacao_lote text)
RETURNS text LANGUAGE sql STABLE AS $$
    SELECT to_char(p_data_lote, coalesce(p_formatacao_lote, 'DDMMYY')) || '-' || p_codigo_produto || '-'
           || lpad(trunc(p_sequencia_lote)::text, 3, '0')
$$;

-- KALDO_PCP.PKG_PARAMETRO_BALANCA_ITEM.SETAR_PORTA_SERIAL_BALANCA(item,
-- port): the serial port on which a workstation found its scale.
CREATE FUNCTION kaldo_pcp."pkg_parametro_balanca_item.setar_porta_serial_balanca"(p_id_parametro_balanca_item numeric,
                                                                                   p_porta text)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    UPDATE kaldo_pcp.parametro_balanca_item
       SET porta = p_porta
     WHERE id_parametro_balanca_item = p_id_parametro_balanca_item;
END
$$;
