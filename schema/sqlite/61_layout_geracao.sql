-- Raises the layout generation ("kaldo_ven.layout_exp_geracao") at every
-- row that changes a layout, in the change's transaction, whichever
-- program writes to the file (the triggers use nothing but SQLite). The
-- usage date of LAYOUT_EXP (data_utilizacao, stamped at every label) is no
-- change of the layout: a column added to LAYOUT_EXP that a label reads
-- joins the list of UPDATE OF. A plant made before this file gets it with
-- the statements of this file (docs/database.md, "The layout generation").
INSERT INTO "kaldo_ven.layout_exp_geracao" (geracao) VALUES (1);

CREATE TRIGGER "kaldo_ven.layout_exp#geracao_insert" AFTER INSERT ON "kaldo_ven.layout_exp"
BEGIN UPDATE "kaldo_ven.layout_exp_geracao" SET geracao = geracao + 1; END;
CREATE TRIGGER "kaldo_ven.layout_exp#geracao_update"
    AFTER UPDATE OF id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo, novo_layout,
                    layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi
    ON "kaldo_ven.layout_exp"
BEGIN UPDATE "kaldo_ven.layout_exp_geracao" SET geracao = geracao + 1; END;
CREATE TRIGGER "kaldo_ven.layout_exp#geracao_delete" AFTER DELETE ON "kaldo_ven.layout_exp"
BEGIN UPDATE "kaldo_ven.layout_exp_geracao" SET geracao = geracao + 1; END;

CREATE TRIGGER "kaldo_ven.layout_exp_registro#geracao_insert" AFTER INSERT ON "kaldo_ven.layout_exp_registro"
BEGIN UPDATE "kaldo_ven.layout_exp_geracao" SET geracao = geracao + 1; END;
CREATE TRIGGER "kaldo_ven.layout_exp_registro#geracao_update" AFTER UPDATE ON "kaldo_ven.layout_exp_registro"
BEGIN UPDATE "kaldo_ven.layout_exp_geracao" SET geracao = geracao + 1; END;
CREATE TRIGGER "kaldo_ven.layout_exp_registro#geracao_delete" AFTER DELETE ON "kaldo_ven.layout_exp_registro"
BEGIN UPDATE "kaldo_ven.layout_exp_geracao" SET geracao = geracao + 1; END;

CREATE TRIGGER "kaldo_ven.layout_exp_campo#geracao_insert" AFTER INSERT ON "kaldo_ven.layout_exp_campo"
BEGIN UPDATE "kaldo_ven.layout_exp_geracao" SET geracao = geracao + 1; END;
CREATE TRIGGER "kaldo_ven.layout_exp_campo#geracao_update" AFTER UPDATE ON "kaldo_ven.layout_exp_campo"
BEGIN UPDATE "kaldo_ven.layout_exp_geracao" SET geracao = geracao + 1; END;
CREATE TRIGGER "kaldo_ven.layout_exp_campo#geracao_delete" AFTER DELETE ON "kaldo_ven.layout_exp_campo"
BEGIN UPDATE "kaldo_ven.layout_exp_geracao" SET geracao = geracao + 1; END;
