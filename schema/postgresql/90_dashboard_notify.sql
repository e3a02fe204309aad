-- The plant dashboard follows the automation log live (docs/dashboard.md):
-- every new row sends NOTIFY kaldo_producao_automatica with the row's key
-- only, at its commit; the dashboard reads the row itself. A plant made
-- before this file gets it with the same two statements (docs/dashboard.md,
-- "An existing plant").
CREATE FUNCTION kaldo_pcp.notifica_producao_automatica()
RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify('kaldo_producao_automatica', NEW.id_producao_automatica::text);
    RETURN NULL;
END
$$;

CREATE TRIGGER tg_producao_automatica_notifica
    AFTER INSERT ON kaldo_pcp.producao_automatica
    FOR EACH ROW EXECUTE FUNCTION kaldo_pcp.notifica_producao_automatica();
