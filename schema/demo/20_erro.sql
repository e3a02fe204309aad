-- User messages for the technical messages the station meets most: Oracle's
-- codes as the plant's database gives them, and the same failures as the
-- PostgreSQL and SQLite plants word them.

INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (1, 'ORA-00001', 'Registro já cadastrado: já existe um registro com estes dados.');
INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (2, 'duplicate key value violates unique constraint', 'Registro já cadastrado: já existe um registro com estes dados.');
INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (3, 'UNIQUE constraint failed', 'Registro já cadastrado: já existe um registro com estes dados.');
INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (4, 'ORA-01400', 'Informação obrigatória não preenchida.');
INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (5, 'NOT NULL constraint failed', 'Informação obrigatória não preenchida.');
INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (6, 'violates not-null constraint', 'Informação obrigatória não preenchida.');
INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (7, 'ORA-02292', 'O registro não pode ser excluído: existem outros registros ligados a ele.');
INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (8, 'ORA-02291', 'O registro informado não está cadastrado.');
INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (9, 'ORA-00054', 'O registro está em uso em outra estação. Aguarde um instante e tente novamente.');
INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (10, 'ORA-03113', 'A conexão com o banco de dados foi perdida. Feche a estação e entre novamente.');
INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (11, 'ORA-01722', 'Número inválido: verifique os valores informados.');
INSERT INTO KALDO.MENSAGEM_ERRO (ID_MENSAGEM_ERRO, TEXTO_TECNICO, MENSAGEM_USUARIO)
VALUES (12, 'is not a valid floating point value', 'Número inválido: verifique os valores informados.');
