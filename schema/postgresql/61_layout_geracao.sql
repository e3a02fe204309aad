-- Raises the layout generation (KALDO_VEN.LAYOUT_EXP_GERACAO) once per
-- statement that changes a layout, in that statement's transaction: the
-- new generation is seen exactly when the edit is. LAYOUT_EXP's usage date
-- (DATA_UTILIZACAO, stamped at every label) is no change of the layout: a
-- column added to LAYOUT_EXP that a label reads joins the list of UPDATE OF.
-- A plant made before this file gets it with the statements of this file
-- (docs/database.md, "The layout generation").
INSERT INTO kaldo_ven.layout_exp_geracao (geracao) VALUES (1);

CREATE FUNCTION kaldo_ven.eleva_geracao_layout()
RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE kaldo_ven.layout_exp_geracao SET geracao = geracao + 1;
    RETURN NULL;
END
$$;

CREATE TRIGGER tg_layout_exp_geracao
    AFTER INSERT OR DELETE OR TRUNCATE
       OR UPDATE OF id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo, novo_layout,
                    layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi
    ON kaldo_ven.layout_exp
    FOR EACH STATEMENT EXECUTE FUNCTION kaldo_ven.eleva_geracao_layout();

CREATE TRIGGER tg_layout_exp_registro_geracao
    AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON kaldo_ven.layout_exp_registro
    FOR EACH STATEMENT EXECUTE FUNCTION kaldo_ven.eleva_geracao_layout();

CREATE TRIGGER tg_layout_exp_campo_geracao
    AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON kaldo_ven.layout_exp_campo
    FOR EACH STATEMENT EXECUTE FUNCTION kaldo_ven.eleva_geracao_layout();
