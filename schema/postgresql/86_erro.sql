-- The error messages and the accounting inconsistencies (plant/15_erro.sql,
-- plant/25_inconsistencia_contabil.sql).

-- KALDO.PKG_ERRO.MENSAGEM_ERRO: the user message for a technical message.
CREATE FUNCTION kaldo."pkg_erro.mensagem_erro"(p_mensagem text)
RETURNS text LANGUAGE plpgsql STABLE AS $$
DECLARE
    v_mensagem text;
BEGIN
    IF p_mensagem IS NULL OR btrim(p_mensagem) = '' THEN
        RETURN 'Ocorreu um erro não identificado.';
    END IF;
    SELECT m.mensagem_usuario
      INTO v_mensagem
      FROM kaldo.mensagem_erro m
     WHERE strpos(upper(p_mensagem), upper(m.texto_tecnico)) > 0
     ORDER BY length(m.texto_tecnico) DESC, m.id_mensagem_erro
     LIMIT 1;
    RETURN coalesce(v_mensagem, 'Ocorreu um erro não previsto:' || chr(10) || p_mensagem);
END
$$;

-- Inconsistencies belong to the session that found them: several stations
-- share one plant server, and the station clears the table with a DELETE
-- without condition. Each table becomes a table with a session key behind a
-- view of the Oracle name (as postgresql/80_session.sql does).
ALTER TABLE kaldo_fis.inconsistencia_contabilizacao RENAME TO inconsistencia_contabilizacao_all;
ALTER TABLE kaldo_fis.inconsistencia_contabilizacao_all ADD COLUMN session_key text NOT NULL DEFAULT kaldo.kaldo_session_key();
CREATE INDEX ix_inconsistencia_contabilizacao_all_key ON kaldo_fis.inconsistencia_contabilizacao_all (session_key);
CREATE VIEW kaldo_fis.inconsistencia_contabilizacao AS
SELECT codigo_empresa, data, chave, especie, documento, descricao_erro
  FROM kaldo_fis.inconsistencia_contabilizacao_all
 WHERE session_key = kaldo.kaldo_session_key();

ALTER TABLE kaldo_fis.inconsistencia_pendente RENAME TO inconsistencia_pendente_all;
ALTER TABLE kaldo_fis.inconsistencia_pendente_all ADD COLUMN session_key text NOT NULL DEFAULT kaldo.kaldo_session_key();
ALTER TABLE kaldo_fis.inconsistencia_pendente_all ADD COLUMN ordem bigserial;
CREATE INDEX ix_inconsistencia_pendente_all_key ON kaldo_fis.inconsistencia_pendente_all (session_key);
CREATE VIEW kaldo_fis.inconsistencia_pendente AS
SELECT codigo_empresa, data, chave, especie, documento, descricao_erro
  FROM kaldo_fis.inconsistencia_pendente_all
 WHERE session_key = kaldo.kaldo_session_key();

-- KALDO_FIS.PKG_INCONSISTENCIA_CONTABIL.ADICIONA_INCONSISTENCIA: an
-- accounting check keeps one inconsistency among the session's pending ones.
CREATE FUNCTION kaldo_fis."pkg_inconsistencia_contabil.adiciona_inconsistencia"(
    p_codigo_empresa numeric, p_data timestamp, p_chave text, p_especie text, p_documento text, p_descricao_erro text)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO kaldo_fis.inconsistencia_pendente_all (codigo_empresa, data, chave, especie, documento, descricao_erro)
    VALUES (p_codigo_empresa, p_data, p_chave, p_especie, p_documento, p_descricao_erro);
END
$$;

-- GRAVA_INCONSISTENCIA: records the session's pending inconsistencies in
-- INCONSISTENCIA_CONTABILIZACAO (each once: they leave the pending list).
CREATE FUNCTION kaldo_fis."pkg_inconsistencia_contabil.grava_inconsistencia"()
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO kaldo_fis.inconsistencia_contabilizacao_all (codigo_empresa, data, chave, especie, documento, descricao_erro)
    SELECT codigo_empresa, data, chave, especie, documento, descricao_erro
      FROM kaldo_fis.inconsistencia_pendente_all
     WHERE session_key = kaldo.kaldo_session_key()
     ORDER BY ordem;
    DELETE FROM kaldo_fis.inconsistencia_pendente_all WHERE session_key = kaldo.kaldo_session_key();
END
$$;

-- ZERA_INCONSISTENCIA: forgets the session's pending inconsistencies.
CREATE FUNCTION kaldo_fis."pkg_inconsistencia_contabil.zera_inconsistencia"()
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM kaldo_fis.inconsistencia_pendente_all WHERE session_key = kaldo.kaldo_session_key();
END
$$;
