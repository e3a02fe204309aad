-- KALDO: the user messages that kaldo.pkg_erro.mensagem_erro gives for the
-- technical messages of failures (database errors, the module's own texts).

-- A technical message that contains TEXTO_TECNICO (upper and lower case
-- alike) is shown to the operator as MENSAGEM_USUARIO; among several
-- matches the longest text wins, then the lowest id.
CREATE TABLE KALDO.MENSAGEM_ERRO (
    ID_MENSAGEM_ERRO  NUMBER(10)      NOT NULL PRIMARY KEY,
    TEXTO_TECNICO     VARCHAR2(400)   NOT NULL,
    MENSAGEM_USUARIO  VARCHAR2(2000)  NOT NULL
);
