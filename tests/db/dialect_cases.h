// The dialect adapter's table of cases: Oracle text as the module writes it,
// and the text each backend runs. Expected texts are exact (only the ends
// are trimmed, as the adapter does). The statements use the plant's tables,
// so a test with databases can run every case on both backends.
#pragma once

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

namespace kaldo::db {

// Holds what a dialect test needs: Oracle input with its expected PostgreSQL and SQLite
// statements, parameter columns and results, and a second table of inputs that must end in an
// error. Each table is built once inside an inline accessor function and handed out by const
// reference, while the PrintTo overloads let googletest show an entry by its label. The entries of
// the first table use designated initialisers, which C++20 accepts only in declaration order and
// only for an aggregate, so moving a member or adding a constructor here breaks the table. The
// order of the entries also matters, because cases that write change the rows later cases read.
struct DialectCase {
    // Points at a string literal in every table entry, so nothing has to be freed and the pointer
    // stays valid for the whole run. PrintTo streams it directly, and streaming a null char
    // pointer is undefined behaviour, so each new entry must set it. The labels in the table
    // consist of letters and digits alone and none is repeated, which is the form googletest
    // demands of names for parameterised tests; a space, a dash or a duplicate would not be
    // accepted there.
    const char *label;        // test name
    // Kept as raw as real input, with leading blanks, mixed case, line breaks and a trailing
    // semicolon. The expected texts show what is folded: unquoted words go to lower case, while
    // string literals, comments and inner spacing stay as written. A quoted name in capitals is
    // folded too, but one in mixed case is not, so in QuotedAndUnquotedNames \"PESO\" becomes
    // \"peso\" and \"Peso\" stays. Some literals hold accented letters, and QString decodes a
    // plain char literal as UTF-8, so the source must be saved and compiled in that encoding.
    QString oracle;
    // Placeholders count from $1 by first appearance and start again in each statement; a repeated
    // name reuses its number, so RepeatedParameters has $1, $2, $2, $1. Package and routine merge
    // into one quoted name below the schema, as in kaldo.\"pkg_kaldo.get_empresa\"(). DECODE
    // matches null with null, hence \"is not distinct from\" where a plain = would never match.
    // Concatenation goes through concat, which skips nulls, and nullif turns an empty result back
    // into null as Oracle has it: 'a' || null || 'F' gives aF, null || null gives null. A subquery
    // in FROM without an alias gets kaldo_subquery1.
    QStringList postgres;     // one text per backend statement
    // Has as many entries as the PostgreSQL list in every case. Schema and table merge into one
    // quoted name, so a table queried without an alias gets its bare name as one; otherwise
    // empresa.razao_social in TableNameAsQualifier would not resolve. UPDATE, INSERT and DELETE
    // targets get no alias. DECODE uses IS, which in SQLite also matches null with null. A divisor
    // that is not a number written out is wrapped in ora_divisor, since SQLite yields null for a
    // division by zero where Oracle raises an error: 1/2 stays bare, while 10 / :seq and 6 / (4 -
    // 1) are wrapped.
    QStringList sqlite;
    // Per statement, "NAME:column" for each placeholder in order (column
    // empty when the parameter is not compared with or assigned to a plain
    // column). Statements beyond the list have no parameters.
    std::vector<QStringList> params = {};
    // Decides which expectation counts: the first row when true, the affected rows when false. It
    // follows the Oracle text and not the translation, so a PL/SQL block leaves it false although
    // its calls become SELECT statements. An empty first row cannot stand in for this flag,
    // because SubqueriesInFrom is a query whose single field is null and therefore reads as empty
    // text. Spaces in the first row count: RPAD to 10 turns the nine characters 1.234,500 into
    // ten, which is why two blanks come before the next bar in RegisterLayoutOuterQuery.
    bool returnsRows = false;
    // Run on the demo plant (test_dialect_execution.cpp: its fixtures and
    // parameter values), in the table's order, so a case sees what earlier
    // cases wrote. A query's first row as the module reads it: each field as
    // text in the module's formats, " | " between fields, "*" for a field
    // that is set but varies (the clock, the account, a BLOB, a routine's
    // wording). Other statements: the rows they change.
    QString firstRow = {};
    // Stays 0 for queries and for blocks made up only of routine calls. The row that a translated
    // call returns on the backend is not counted: BlockCallThenDelete runs a SELECT of the routine
    // and then a DELETE, and expects 1, the deleted row alone. The DELETE there has no condition,
    // so the number is also the size of the table at that moment and changes if an earlier case
    // adds or removes rows in it. The same figure has to hold on both backends, as there is one
    // field for the two.
    int64_t affected = 0;
};

// Googletest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// DialectCase; moved elsewhere, a failing parameterised test would show the raw bytes of the
// struct instead of the label. It writes the label alone because the SQL texts are long and the
// label is enough to find the entry. Being inline, it can be included in several test sources
// without a duplicate definition at link time.
inline void PrintTo(const DialectCase &c, std::ostream *os) { *os << c.label; }

// Parameter lists give names in upper case and columns in lower case, however the text spells
// them. A column is recorded only where the parameter meets it directly: in ComparisonOperators,
// \"sequencia_lote + 1 = :seq\" and \":peso_min * 2\" leave it empty. One direct meeting is
// enough, so NOME_ESTACAO gets estacao from its second use although the first compares it with
// upper(estacao). INSERT pairs by position in the value list and not by placeholder number: in
// InsertWithSysdateAndUser, $2 is the fourth value and belongs to the fourth column,
// data_producao, while :mensagem_erro inside nvl gets none.
inline const std::vector<DialectCase> &dialectCases()
{
    // Add or move entries with care, since they run on shared data. Both nextval cases expect
    // 10001, so an earlier draw from either sequence would shift its number. SelectAllOfSession
    // reads the row that DeleteWithFrom later removes under the same condition;
    // InsertValuesByPosition adds to kaldo.clausula_in before DeleteWithoutFrom expects to delete
    // one row; AliasStarAndSubstr needs the table that BlockCallThenDelete empties. Quotients are
    // multiplied by 1.0 first because both backends divide integers as integers: 1/2 would give 0,
    // but 1 * 1.0 / 2 gives the expected 0,5. Numbers print with a decimal comma, whereas TRIM
    // yields text and keeps its point, 12.5.
    static const std::vector<DialectCase> cases = {
        // Sequences, DUAL, SYSDATE, USER.
        {.label = "NextvalLowerCase",
         .oracle = " select kaldo_pcp.sq_lote_entrada.nextval id_lote_entrada from dual",
         .postgres = {"select nextval('kaldo_pcp.sq_lote_entrada') id_lote_entrada from dual"},
         .sqlite = {"select nextval('kaldo_pcp.sq_lote_entrada') id_lote_entrada from dual"},
         .returnsRows = true,
         .firstRow = "10001"},
        {.label = "NextvalUpperCase",
         .oracle = "SELECT KALDO_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL",
         .postgres = {"select nextval('kaldo_pcp.sq_numero_caixa') sequencial from dual"},
         .sqlite = {"select nextval('kaldo_pcp.sq_numero_caixa') sequencial from dual"},
         .returnsRows = true,
         .firstRow = "10001"},
        {.label = "SysdateUnderQuotedMixedCaseAlias",
         .oracle = "SELECT SYSDATE \"Data\" FROM DUAL",
         .postgres = {"select sysdate() \"Data\" from dual"},
         .sqlite = {"select sysdate() \"Data\" from dual"},
         .returnsRows = true,
         .firstRow = "*"},
        {.label = "UserUnderQuotedUpperCaseAlias",
         .oracle = "select user \"USER\" from dual",
         .postgres = {"select upper(session_user) \"user\" from dual"},
         .sqlite = {"select kaldo_user() \"user\" from dual"},
         .returnsRows = true,
         .firstRow = "*"},
        {.label = "DivisionIsExact",
         .oracle = "select 1/24 hora, sysdate - 1/24 antes from dual",
         .postgres = {"select 1 * 1.0 / 24 hora, sysdate() - 1 * 1.0 / 24 antes from dual"},
         .sqlite = {"select 1 * 1.0 / 24 hora, sysdate() - 1 * 1.0 / 24 antes from dual"},
         .returnsRows = true,
         .firstRow = "0,0416666666666667 | *"},
        {.label = "TrailingSemicolonDropped",
         .oracle = "select 1 um from dual;",
         .postgres = {"select 1 um from dual"},
         .sqlite = {"select 1 um from dual"},
         .returnsRows = true,
         .firstRow = "1"},

        // Packaged routines and schema functions.
        {.label = "PackagedFunctionWithoutParentheses",
         .oracle = "select KALDO.PKG_KALDO.Get_Empresa EMPRESA from dual",
         .postgres = {"select kaldo.\"pkg_kaldo.get_empresa\"() empresa from dual"},
         .sqlite = {"select \"kaldo.pkg_kaldo.get_empresa\"() empresa from dual"},
         .returnsRows = true,
         .firstRow = "1"},
        {.label = "PackagedFunctionInCondition",
         .oracle = "SELECT LOGOTIPO FROM KALDO_FIS.EMPRESA\n WHERE CODIGO_EMPRESA = KALDO.PKG_KALDO.GET_EMPRESA",
         .postgres = {"select logotipo from kaldo_fis.empresa\n where codigo_empresa = kaldo.\"pkg_kaldo.get_empresa\"()"},
         .sqlite = {"select logotipo from \"kaldo_fis.empresa\" empresa\n where codigo_empresa = \"kaldo.pkg_kaldo.get_empresa\"()"},
         .returnsRows = true,
         .firstRow = "*"},
        {.label = "PackagedFunctionWithArguments",
         .oracle = "select kaldo.pkg_erro.mensagem_erro(:1) mensagem from dual",
         .postgres = {"select kaldo.\"pkg_erro.mensagem_erro\"($1) mensagem from dual"},
         .sqlite = {"select \"kaldo.pkg_erro.mensagem_erro\"(?1) mensagem from dual"},
         .params = {{"1:"}},
         .returnsRows = true,
         .firstRow = "*"},
        {.label = "MixedCaseRoutineInNvl",
         .oracle = "select t.id_tabela_pcp from kaldo_pcp.tabela_pcp t\n where nvl(kaldo_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, t.id_linha_producao, 'I'), 1) <> 0",
         .postgres = {"select t.id_tabela_pcp from kaldo_pcp.tabela_pcp t\n where coalesce(kaldo_pcp.\"pkg_linha_producao.visualizaopturno\"(t.id_tabela_pcp, t.id_linha_producao, 'I'), 1) <> 0"},
         .sqlite = {"select t.id_tabela_pcp from \"kaldo_pcp.tabela_pcp\" t\n where coalesce(\"kaldo_pcp.pkg_linha_producao.visualizaopturno\"(t.id_tabela_pcp, t.id_linha_producao, 'I'), 1) <> 0"},
         .returnsRows = true,
         .firstRow = "20"},
        {.label = "SchemaFunction",
         .oracle = "select kaldo_ven.peso_bruto_produto(p.sequencial_produto, 0, :p_qtd_pc, 1, 0) tara_total\n  from kaldo_ven.produto p where p.codigo_produto = :codigo_produto",
         .postgres = {"select kaldo_ven.peso_bruto_produto(p.sequencial_produto, 0, $1, 1, 0) tara_total\n  from kaldo_ven.produto p where p.codigo_produto = $2"},
         .sqlite = {"select \"kaldo_ven.peso_bruto_produto\"(p.sequencial_produto, 0, ?1, 1, 0) tara_total\n  from \"kaldo_ven.produto\" p where p.codigo_produto = ?2"},
         .params = {{"P_QTD_PC:", "CODIGO_PRODUTO:codigo_produto"}},
         .returnsRows = true,
         .firstRow = "3"},

        // Identifiers.
        {.label = "QuotedAndUnquotedNames",
         .oracle = "select le.peso \"Peso\", \"PESO\", le.\"DATA_PRODUCAO\" from \"KALDO_PCP\".\"LOTE_ENTRADA\" le",
         .postgres = {"select le.peso \"Peso\", \"peso\", le.\"data_producao\" from kaldo_pcp.\"lote_entrada\" le"},
         .sqlite = {"select le.peso \"Peso\", \"peso\", le.\"data_producao\" from \"kaldo_pcp.lote_entrada\" le"},
         .returnsRows = true,
         .firstRow = "1234,5 | 1234,5 | 15/03/2024"},
        {.label = "TableNameAsQualifier",
         .oracle = "select empresa.razao_social from kaldo_fis.empresa, kaldo_pcp.linha_producao\n where linha_producao.codigo_empresa = empresa.codigo_empresa",
         .postgres = {"select empresa.razao_social from kaldo_fis.empresa, kaldo_pcp.linha_producao\n where linha_producao.codigo_empresa = empresa.codigo_empresa"},
         .sqlite = {"select empresa.razao_social from \"kaldo_fis.empresa\" empresa, \"kaldo_pcp.linha_producao\" linha_producao\n where linha_producao.codigo_empresa = empresa.codigo_empresa"},
         .returnsRows = true,
         .firstRow = "Frigorífico Modelo do Sul Ltda"},
        {.label = "SelectAllOfSession",
         .oracle = "select * from kaldo.kaldo_session where name like '*BDE*%' order by n_value",
         .postgres = {"select * from kaldo.kaldo_session where name like '*BDE*%' order by n_value"},
         .sqlite = {"select * from \"kaldo.kaldo_session\" kaldo_session where name like '*BDE*%' order by n_value"},
         .returnsRows = true,
         .firstRow = "*BDE*SERVER NAME | sqlite:plant.db | 1"},
        {.label = "AliasStarAndSubstr",
         .oracle = "SELECT i.*, SUBSTR(i.DESCRICAO_ERRO, 1, 250) DESCRICAO FROM KALDO_FIS.INCONSISTENCIA_CONTABILIZACAO i ORDER BY DATA, ESPECIE",
         .postgres = {"select i.*, kaldo_compat.substr(i.descricao_erro, 1, 250) descricao from kaldo_fis.inconsistencia_contabilizacao i order by data, especie"},
         .sqlite = {"select i.*, ora_substr(i.descricao_erro, 1, 250) descricao from \"kaldo_fis.inconsistencia_contabilizacao\" i order by data, especie"},
         .returnsRows = true,
         .firstRow = "1 | 15/03/2024 | 7 | REP | 123 | Conta contábil não encontrada | Conta contábil não encontrada"},

        // Parameters and the columns they meet.
        {.label = "ParameterComparedWithColumn",
         .oracle = "select RAZAO_SOCIAL NOME from KALDO_FIS.EMPRESA WHERE Codigo_Empresa=:empresa",
         .postgres = {"select razao_social nome from kaldo_fis.empresa where codigo_empresa=$1"},
         .sqlite = {"select razao_social nome from \"kaldo_fis.empresa\" empresa where codigo_empresa=?1"},
         .params = {{"EMPRESA:codigo_empresa"}},
         .returnsRows = true,
         .firstRow = "Frigorífico Modelo do Sul Ltda"},
        {.label = "ParameterComparedWithExpression",
         .oracle = "SELECT ID_PARAMETRO_BALANCA FROM KALDO_PCP.PARAMETRO_BALANCA WHERE upper(ESTACAO) = :1\nAND (CODIGO_EMPRESA = 1)",
         .postgres = {"select id_parametro_balanca from kaldo_pcp.parametro_balanca where upper(estacao) = $1\nand (codigo_empresa = 1)"},
         .sqlite = {"select id_parametro_balanca from \"kaldo_pcp.parametro_balanca\" parametro_balanca where ora_upper(estacao) = ?1\nand (codigo_empresa = 1)"},
         .params = {{"1:"}},
         .returnsRows = true,
         .firstRow = "1"},
        {.label = "RepeatedParameters",
         .oracle = "SELECT /*ROTINASBALANCA*/ P.PORTA FROM KALDO_PCP.PARAMETRO_BALANCA P\n WHERE UPPER(P.ESTACAO) LIKE :Nome_Estacao AND :ITEM_BALANCA = :ITEM_BALANCA\n   AND P.ESTACAO = :NOME_ESTACAO",
         .postgres = {"select /*ROTINASBALANCA*/ p.porta from kaldo_pcp.parametro_balanca p\n where upper(p.estacao) like $1 and $2 = $2\n   and p.estacao = $1"},
         .sqlite = {"select /*ROTINASBALANCA*/ p.porta from \"kaldo_pcp.parametro_balanca\" p\n where ora_upper(p.estacao) like ?1 and ?2 = ?2\n   and p.estacao = ?1"},
         .params = {{"NOME_ESTACAO:estacao", "ITEM_BALANCA:"}},
         .returnsRows = true,
         .firstRow = "COM1"},
        {.label = "ComparisonOperators",
         .oracle = "select l.situacao from kaldo_pcp.lote_separacao l\n where :data_lote <= l.data_lote and l.peso_produzido > :peso and l.situacao <> :situacao\n   and l.sequencia_lote + 1 = :seq and l.total_amostras != :amostras and l.codigo_empresa ^= :empresa\n   and l.peso_limite_lote >= :peso_min * 2 and l.situacao not like :padrao",
         .postgres = {"select l.situacao from kaldo_pcp.lote_separacao l\n where $1 <= l.data_lote and l.peso_produzido > $2 and l.situacao <> $3\n   and l.sequencia_lote + 1 = $4 and l.total_amostras != $5 and l.codigo_empresa <> $6\n   and l.peso_limite_lote >= $7 * 2 and l.situacao not like $8"},
         .sqlite = {"select l.situacao from \"kaldo_pcp.lote_separacao\" l\n where ?1 <= l.data_lote and l.peso_produzido > ?2 and l.situacao <> ?3\n   and l.sequencia_lote + 1 = ?4 and l.total_amostras != ?5 and l.codigo_empresa <> ?6\n   and l.peso_limite_lote >= ?7 * 2 and l.situacao not like ?8"},
         .params = {{"DATA_LOTE:data_lote", "PESO:peso_produzido", "SITUACAO:situacao", "SEQ:",
                     "AMOSTRAS:total_amostras", "EMPRESA:codigo_empresa", "PESO_MIN:", "PADRAO:situacao"}},
         .returnsRows = true,
         .firstRow = "A"},
        {.label = "UpdateSetColumns",
         .oracle = " UPDATE KALDO_PCP.LOTE_SEPARACAO \n    SET PESO_PRODUZIDO = :PESO_PRODUZIDO\n      , SITUACAO       = :SITUACAO\n  WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO ",
         .postgres = {"update kaldo_pcp.lote_separacao \n    set peso_produzido = $1\n      , situacao       = $2\n  where id_lote_separacao = $3"},
         .sqlite = {"update \"kaldo_pcp.lote_separacao\" \n    set peso_produzido = ?1\n      , situacao       = ?2\n  where id_lote_separacao = ?3"},
         .params = {{"PESO_PRODUZIDO:peso_produzido", "SITUACAO:situacao", "ID_LOTE_SEPARACAO:id_lote_separacao"}},
         .affected = 1},
        {.label = "InsertValuesByPosition",
         .oracle = "INSERT INTO KALDO.CLAUSULA_IN ( CHAVE , \nDATA ) \nVALUES ( :CHAVE , :DADOS )",
         .postgres = {"insert into kaldo.clausula_in ( chave , \ndata ) \nvalues ( $1 , $2 )"},
         .sqlite = {"insert into \"kaldo.clausula_in\" ( chave , \ndata ) \nvalues ( ?1 , ?2 )"},
         .params = {{"CHAVE:chave", "DADOS:data"}},
         .affected = 1},
        {.label = "InsertWithSysdateAndUser",
         .oracle = "insert into kaldo_pcp.producao_automatica\n (id_producao_automatica, data_criacao, usuario_criacao, data_producao, mensagem_erro)\n values (:id_producao_automatica, sysdate, user, :data_producao, nvl(:mensagem_erro, ' '))",
         .postgres = {"insert into kaldo_pcp.producao_automatica\n (id_producao_automatica, data_criacao, usuario_criacao, data_producao, mensagem_erro)\n values ($1, sysdate(), upper(session_user), $2, coalesce($3, ' '))"},
         .sqlite = {"insert into \"kaldo_pcp.producao_automatica\"\n (id_producao_automatica, data_criacao, usuario_criacao, data_producao, mensagem_erro)\n values (?1, sysdate(), kaldo_user(), ?2, coalesce(?3, ' '))"},
         .params = {{"ID_PRODUCAO_AUTOMATICA:id_producao_automatica", "DATA_PRODUCAO:data_producao", "MENSAGEM_ERRO:"}},
         .affected = 1},
        {.label = "DeleteWithoutFrom",
         .oracle = "DELETE KALDO.CLAUSULA_IN WHERE CHAVE = :Chave",
         .postgres = {"delete from kaldo.clausula_in where chave = $1"},
         .sqlite = {"delete from \"kaldo.clausula_in\" where chave = ?1"},
         .params = {{"CHAVE:chave"}},
         .affected = 1},
        {.label = "DeleteWithFrom",
         .oracle = "delete from kaldo.kaldo_session where name like '*BDE*%'",
         .postgres = {"delete from kaldo.kaldo_session where name like '*BDE*%'"},
         .sqlite = {"delete from \"kaldo.kaldo_session\" where name like '*BDE*%'"},
         .affected = 1},

        // Functions.
        {.label = "NvlBecomesCoalesce",
         .oracle = "SELECT NVL(B.ROTINA, 'G') ROTINA, NVL(PBI.TAMANHO_BUFFER,0) TAMANHO_BUFFER\n  FROM KALDO_PCP.PARAMETRO_BALANCA P\n  LEFT JOIN KALDO_PCP.PARAMETRO_BALANCA_ITEM PBI ON PBI.ID_PARAMETRO_BALANCA = P.ID_PARAMETRO_BALANCA\n  LEFT JOIN KALDO_PCP.BALANCA B ON B.ID_BALANCA = PBI.ID_BALANCA\n WHERE NVL(PBI.PADRAO,1) = 1",
         .postgres = {"select coalesce(b.rotina, 'G') rotina, coalesce(pbi.tamanho_buffer,0) tamanho_buffer\n  from kaldo_pcp.parametro_balanca p\n  left join kaldo_pcp.parametro_balanca_item pbi on pbi.id_parametro_balanca = p.id_parametro_balanca\n  left join kaldo_pcp.balanca b on b.id_balanca = pbi.id_balanca\n where coalesce(pbi.padrao,1) = 1"},
         .sqlite = {"select coalesce(b.rotina, 'G') rotina, coalesce(pbi.tamanho_buffer,0) tamanho_buffer\n  from \"kaldo_pcp.parametro_balanca\" p\n  left join \"kaldo_pcp.parametro_balanca_item\" pbi on pbi.id_parametro_balanca = p.id_parametro_balanca\n  left join \"kaldo_pcp.balanca\" b on b.id_balanca = pbi.id_balanca\n where coalesce(pbi.padrao,1) = 1"},
         .returnsRows = true,
         .firstRow = "A | 64"},
        {.label = "Nvl2BecomesCase",
         .oracle = "select NVL2(le.id_lote_entrada, 'S', 'N') registrado from kaldo_pcp.lote_entrada le",
         .postgres = {"select case when (le.id_lote_entrada) is not null then ('S') else ('N') end registrado from kaldo_pcp.lote_entrada le"},
         .sqlite = {"select case when (le.id_lote_entrada) is not null then ('S') else ('N') end registrado from \"kaldo_pcp.lote_entrada\" le"},
         .returnsRows = true,
         .firstRow = "S"},
        {.label = "DecodeWithNestedNvl",
         .oracle = "select pa.id_producao_automatica from kaldo_pcp.producao_automatica pa\n where nvl(pa.id_linha_producao,0) = decode(:id_linha_producao,0,nvl(pa.id_linha_producao,0),:id_linha_producao)",
         .postgres = {"select pa.id_producao_automatica from kaldo_pcp.producao_automatica pa\n where coalesce(pa.id_linha_producao,0) = case when ($1) is not distinct from (0) then (coalesce(pa.id_linha_producao,0)) else ($1) end"},
         .sqlite = {"select pa.id_producao_automatica from \"kaldo_pcp.producao_automatica\" pa\n where coalesce(pa.id_linha_producao,0) = case when (?1) is (0) then (coalesce(pa.id_linha_producao,0)) else (?1) end"},
         .params = {{"ID_LINHA_PRODUCAO:"}},
         .returnsRows = true,
         .firstRow = "1"},
        {.label = "DecodeFourPairsAndDefault",
         .oracle = "select DECODE(l.fornecedor_esteira_automat, 'Asuan', 1, 'Aplipack', 2, 'Torfresma', 3, NULL, 0, 9) fornecedor\n  from kaldo_pcp.linha_producao l",
         .postgres = {"select case when (l.fornecedor_esteira_automat) is not distinct from ('Asuan') then (1)"
                      " when (l.fornecedor_esteira_automat) is not distinct from ('Aplipack') then (2)"
                      " when (l.fornecedor_esteira_automat) is not distinct from ('Torfresma') then (3)"
                      " when (l.fornecedor_esteira_automat) is not distinct from (null) then (0)"
                      " else (9) end fornecedor\n  from kaldo_pcp.linha_producao l"},
         .sqlite = {"select case when (l.fornecedor_esteira_automat) is ('Asuan') then (1)"
                    " when (l.fornecedor_esteira_automat) is ('Aplipack') then (2)"
                    " when (l.fornecedor_esteira_automat) is ('Torfresma') then (3)"
                    " when (l.fornecedor_esteira_automat) is (null) then (0)"
                    " else (9) end fornecedor\n  from \"kaldo_pcp.linha_producao\" l"},
         .returnsRows = true,
         .firstRow = "1"},
        {.label = "DecodeWithoutDefaultOverCommasInLiterals",
         .oracle = "select decode(upper(trim(l.descricao)), 'A, (B)', substr(l.descricao, 1, 3)) x from kaldo_pcp.linha_producao l",
         .postgres = {"select case when (upper(kaldo_compat.trim(l.descricao))) is not distinct from ('A, (B)') then (kaldo_compat.substr(l.descricao, 1, 3)) end x from kaldo_pcp.linha_producao l"},
         .sqlite = {"select case when (ora_upper(trim(l.descricao))) is ('A, (B)') then (ora_substr(l.descricao, 1, 3)) end x from \"kaldo_pcp.linha_producao\" l"},
         .returnsRows = true,
         .firstRow = ""},
        {.label = "ConversionFunctions",
         .oracle = "select to_number(:valor) valor, to_date(:data) data, to_date(:data, 'DD/MM/YYYY HH24:MI') data_hora,\n       to_char(sysdate, 'HH24:MI') hora from dual",
         .postgres = {"select kaldo_compat.to_number($1) valor, kaldo_compat.to_date($2) data, to_date($2, 'DD/MM/YYYY HH24:MI') data_hora,\n       to_char(sysdate(), 'HH24:MI') hora from dual"},
         .sqlite = {"select ora_to_number(?1) valor, ora_to_date(?2) data, ora_to_date(?2, 'DD/MM/YYYY HH24:MI') data_hora,\n       ora_to_char(sysdate(), 'HH24:MI') hora from dual"},
         .params = {{"VALOR:", "DATA:"}},
         .returnsRows = true,
         .firstRow = "12,5 | 15/03/2024 | 15/03/2024 | *"},
        {.label = "OracleFunctionsOnSQLite",
         .oracle = "select trunc(sysdate) dia, round(1.5) r, lpad(123, 9, '0') p, instr('abc', 'b') i, substr('abc', 2) s, upper('á') u, trim(' x ') t from dual",
         .postgres = {"select trunc(sysdate()) dia, round(1.5) r, kaldo_compat.lpad(123, 9, '0') p, kaldo_compat.instr('abc', 'b') i, kaldo_compat.substr('abc', 2) s, upper('á') u, kaldo_compat.trim(' x ') t from dual"},
         .sqlite = {"select ora_trunc(sysdate()) dia, ora_round(1.5) r, ora_lpad(123, 9, '0') p, ora_instr('abc', 'b') i, ora_substr('abc', 2) s, ora_upper('á') u, trim(' x ') t from dual"},
         .returnsRows = true,
         .firstRow = "* | 2 | 000000123 | 2 | bc | Á | x"},

        // TRIM of a number is its text trimmed, as Oracle converts it; on
        // PostgreSQL a column of numbers that is Null in every row as well.
        {.label = "TrimOfANumberOrText",
         .oracle = "select trim(12.50) n, trim(substr(' ab ', 1, 3)) t, trim('   ') b, "
                   "trim(case when 1 = 0 then 2.5 end) nulo from dual",
         .postgres = {"select kaldo_compat.trim(12.50) n, kaldo_compat.trim(kaldo_compat.substr(' ab ', 1, 3)) t, "
                      "kaldo_compat.trim('   ') b, kaldo_compat.trim(case when 1 = 0 then 2.5 end) nulo from dual"},
         .sqlite = {"select trim(12.50) n, trim(ora_substr(' ab ', 1, 3)) t, trim('   ') b, "
                    "trim(case when 1 = 0 then 2.5 end) nulo from dual"},
         .returnsRows = true,
         .firstRow = "12.5 | ab |  | "},

        // Register layouts: the outer query over the layout's own SQL.
        {.label = "RegisterLayoutOuterQuery",
         .oracle = "SELECT RPAD(TRIM(TO_CHAR(\"PESO\", 'FM999G990D000', 'NLS_NUMERIC_CHARACTERS='',.''')), 10) AS X1, \r"
                   "TO_CHAR(\"DATA_PRODUCAO\" , 'DD/MM/YYYY') AS X1, \r"
                   "TRIM(\"Descricao\") AS X2   FROM (select le.peso, le.data_producao, 'x' \"Descricao\" from kaldo_pcp.lote_entrada le where le.id_lote_entrada = :ID_LOTE_ENTRADA)",
         .postgres = {"select kaldo_compat.rpad(kaldo_compat.trim(kaldo_compat.to_char(\"peso\", 'FM999G990D000', 'NLS_NUMERIC_CHARACTERS='',.''')), 10) as x1, \r"
                      "to_char(\"data_producao\" , 'DD/MM/YYYY') as x1, \r"
                      "kaldo_compat.trim(\"Descricao\") as x2   from (select le.peso, le.data_producao, 'x' \"Descricao\" from kaldo_pcp.lote_entrada le where le.id_lote_entrada = $1) kaldo_subquery1"},
         .sqlite = {"select ora_rpad(trim(ora_to_char(\"peso\", 'FM999G990D000', 'NLS_NUMERIC_CHARACTERS='',.''')), 10) as x1, \r"
                    "ora_to_char(\"data_producao\" , 'DD/MM/YYYY') as x1, \r"
                    "trim(\"Descricao\") as x2   from (select le.peso, le.data_producao, 'x' \"Descricao\" from \"kaldo_pcp.lote_entrada\" le where le.id_lote_entrada = ?1)"},
         .params = {{"ID_LOTE_ENTRADA:id_lote_entrada"}},
         .returnsRows = true,
         .firstRow = "1.234,500  | 15/03/2024 | x"},
        {.label = "SubqueriesInFrom",
         .oracle = "SELECT NULL LINHA FROM (select 1 numero_caixa from dual), (SELECT 2 n FROM DUAL) d",
         .postgres = {"select null linha from (select 1 numero_caixa from dual) kaldo_subquery1, (select 2 n from dual) d"},
         .sqlite = {"select null linha from (select 1 numero_caixa from dual), (select 2 n from dual) d"},
         .returnsRows = true,
         .firstRow = ""},

        // Everything else passes through.
        {.label = "JoinsSubqueriesCaseAndConcatenation",
         .oracle = "SELECT L.ID_LINHA_PRODUCAO, L.DESCRICAO || ' - ' || E.RAZAO_SOCIAL NOME,\n"
                   "       CASE WHEN L.ATIVA = 1 THEN 'S' ELSE 'N' END ATIVA, COUNT(*) QTDE\n"
                   "  FROM KALDO_PCP.LINHA_PRODUCAO L\n"
                   "  INNER JOIN KALDO_FIS.EMPRESA E ON E.CODIGO_EMPRESA = L.CODIGO_EMPRESA\n"
                   " WHERE L.CODIGO_EMPRESA IN (SELECT CODIGO_EMPRESA FROM KALDO.EMPRESAS_PERMITIDAS)\n"
                   "   AND EXISTS (SELECT 1 FROM KALDO_PCP.USUARIO_LINHA_PRODUCAO U\n"
                   "                WHERE U.ID_LINHA_PRODUCAO = L.ID_LINHA_PRODUCAO AND U.USUARIO = TRIM(USER))\n"
                   " GROUP BY L.ID_LINHA_PRODUCAO, L.DESCRICAO, E.RAZAO_SOCIAL, L.ATIVA\n"
                   "HAVING COUNT(*) > 0\n"
                   " ORDER BY L.DESCRICAO",
         .postgres = {"select l.id_linha_producao, nullif(concat(l.descricao, ' - ', e.razao_social), '') nome,\n"
                      "       case when l.ativa = 1 then 'S' else 'N' end ativa, count(*) qtde\n"
                      "  from kaldo_pcp.linha_producao l\n"
                      "  inner join kaldo_fis.empresa e on e.codigo_empresa = l.codigo_empresa\n"
                      " where l.codigo_empresa in (select codigo_empresa from kaldo.empresas_permitidas)\n"
                      "   and exists (select 1 from kaldo_pcp.usuario_linha_producao u\n"
                      "                where u.id_linha_producao = l.id_linha_producao and u.usuario = kaldo_compat.trim(upper(session_user)))\n"
                      " group by l.id_linha_producao, l.descricao, e.razao_social, l.ativa\n"
                      "having count(*) > 0\n"
                      " order by l.descricao"},
         .sqlite = {"select l.id_linha_producao, ora_concat(l.descricao, ' - ', e.razao_social) nome,\n"
                    "       case when l.ativa = 1 then 'S' else 'N' end ativa, count(*) qtde\n"
                    "  from \"kaldo_pcp.linha_producao\" l\n"
                    "  inner join \"kaldo_fis.empresa\" e on e.codigo_empresa = l.codigo_empresa\n"
                    " where l.codigo_empresa in (select codigo_empresa from \"kaldo.empresas_permitidas\" empresas_permitidas)\n"
                    "   and exists (select 1 from \"kaldo_pcp.usuario_linha_producao\" u\n"
                    "                where u.id_linha_producao = l.id_linha_producao and u.usuario = trim(kaldo_user()))\n"
                    " group by l.id_linha_producao, l.descricao, e.razao_social, l.ativa\n"
                    "having count(*) > 0\n"
                    " order by l.descricao"},
         .returnsRows = true,
         .firstRow = "1 | DESOSSA LINHA 1 - ASUAN - Frigorífico Modelo do Sul Ltda | S | 1"},
        {.label = "UnionWithDualRow",
         .oracle = "select 0 id_linha_producao, 'TODAS' descricao from dual\nunion\nselect l.id_linha_producao, l.descricao from kaldo_pcp.linha_producao l\norder by 2",
         .postgres = {"select 0 id_linha_producao, 'TODAS' descricao from dual\nunion\nselect l.id_linha_producao, l.descricao from kaldo_pcp.linha_producao l\norder by 2"},
         .sqlite = {"select 0 id_linha_producao, 'TODAS' descricao from dual\nunion\nselect l.id_linha_producao, l.descricao from \"kaldo_pcp.linha_producao\" l\norder by 2"},
         .returnsRows = true,
         .firstRow = "1 | DESOSSA LINHA 1 - ASUAN"},
        {.label = "WithClause",
         .oracle = "WITH X AS (SELECT 1 N FROM DUAL) SELECT N FROM X",
         .postgres = {"with x as (select 1 n from dual) select n from x"},
         .sqlite = {"with x as (select 1 n from dual) select n from x"},
         .returnsRows = true,
         .firstRow = "1"},
        {.label = "LiteralsAndCommentsUntouched",
         .oracle = "select 'SELECT :x / NVL(a,b) FROM DUAL; it''s -- ' || '/* USER */' TEXTO /* :comentario SYSDATE 1/2 */ -- :linha NVL(1,2)\nfrom dual",
         .postgres = {"select nullif(concat('SELECT :x / NVL(a,b) FROM DUAL; it''s -- ', '/* USER */'), '') texto /* :comentario SYSDATE 1/2 */ -- :linha NVL(1,2)\nfrom dual"},
         .sqlite = {"select ora_concat('SELECT :x / NVL(a,b) FROM DUAL; it''s -- ', '/* USER */') texto /* :comentario SYSDATE 1/2 */ -- :linha NVL(1,2)\nfrom dual"},
         .returnsRows = true,
         .firstRow = "SELECT :x / NVL(a,b) FROM DUAL; it's -- /* USER */"},

        {.label = "EmptyTextIsNull",
         .oracle = "select nvl('', 'x') x, nvl2('', 'S', 'N') n, 'a' || '' || 'b' ab from dual where '' is null",
         .postgres = {"select coalesce(null, 'x') x, case when (null) is not null then ('S') else ('N') end n, nullif(concat('a', null, 'b'), '') ab from dual where null is null"},
         .sqlite = {"select coalesce(null, 'x') x, case when (null) is not null then ('S') else ('N') end n, ora_concat('a', null, 'b') ab from dual where null is null"},
         .returnsRows = true,
         .firstRow = "x | N | ab"},

        {.label = "ConcatenationJoinsNullAsNothing",
         .oracle = "select 'a' || null || :situacao a, null || null n, '' || '' e, 1 + 2 || 'x' s, 'x' || 2 * 3 p,\n"
                   "       case when 1 = 1 then 'c' || null end c from dual",
         .postgres = {"select nullif(concat('a', null, $1), '') a, nullif(concat(null, null), '') n, nullif(concat(null, null), '') e, nullif(concat(1 + 2, 'x'), '') s, nullif(concat('x', 2 * 3), '') p,\n"
                      "       case when 1 = 1 then nullif(concat('c', null), '') end c from dual"},
         .sqlite = {"select ora_concat('a', null, ?1) a, ora_concat(null, null) n, ora_concat(null, null) e, ora_concat(1 + 2, 'x') s, ora_concat('x', 2 * 3) p,\n"
                    "       case when 1 = 1 then ora_concat('c', null) end c from dual"},
         .params = {{"SITUACAO:"}},
         .returnsRows = true,
         .firstRow = "aF |  |  | 3x | x6 | c"},
        {.label = "DivisorCheckedUnlessANumberWrittenOut",
         .oracle = "select 10 / :seq q, 1/2 m, 6 / (4 - 1) t from dual",
         .postgres = {"select 10 * 1.0 / $1 q, 1 * 1.0 / 2 m, 6 * 1.0 / (4 - 1) t from dual"},
         .sqlite = {"select 10 * 1.0 / ora_divisor(?1) q, 1 * 1.0 / 2 m, 6 * 1.0 / ora_divisor((4 - 1)) t from dual"},
         .params = {{"SEQ:"}},
         .returnsRows = true,
         .firstRow = "5 | 0,5 | 2"},
        {.label = "DivisorIsAWholeAnalyticCall",
         .oracle = "select round(sum(l.peso_produzido) over (partition by l.codigo_empresa) / count(*) over (partition by l.codigo_empresa), 2) media from kaldo_pcp.lote_separacao l order by l.id_lote_separacao",
         .postgres = {"select round(sum(l.peso_produzido) over (partition by l.codigo_empresa) * 1.0 / count(*) over (partition by l.codigo_empresa), 2) media from kaldo_pcp.lote_separacao l order by l.id_lote_separacao"},
         .sqlite = {"select ora_round(sum(l.peso_produzido) over (partition by l.codigo_empresa) * 1.0 / ora_divisor(count(*) over (partition by l.codigo_empresa)), 2) media from \"kaldo_pcp.lote_separacao\" l order by l.id_lote_separacao"},
         .returnsRows = true,
         .firstRow = "25,75"},
        {.label = "CommentsAroundArguments",
         .oracle = "select nvl(:empresa -- a empresa\n, 0) e, decode(1, 1 /* um */, 'S' -- sim\n, 'N') d from dual",
         .postgres = {"select coalesce($1 -- a empresa\n, 0) e, case when (1) is not distinct from (1) then ('S') else ('N') end d from dual"},
         .sqlite = {"select coalesce(?1 -- a empresa\n, 0) e, case when (1) is (1) then ('S') else ('N') end d from dual"},
         .params = {{"EMPRESA:"}},
         .returnsRows = true,
         .firstRow = "1 | S"},

        // PL/SQL blocks: one statement per inner statement.
        {.label = "BlockCallWithParameter",
         .oracle = "BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:empresa); END;",
         .postgres = {"select kaldo.\"pkg_kaldo.set_empresa\"($1)"},
         .sqlite = {"select \"kaldo.pkg_kaldo.set_empresa\"(?1)"},
         .params = {{"EMPRESA:"}}},
        {.label = "BlockTwoPartCallWithoutParentheses",
         .oracle = "BEGIN KALDO.SET_NLS_PARAMETERS; END;",
         .postgres = {"select kaldo.set_nls_parameters()"},
         .sqlite = {"select \"kaldo.set_nls_parameters\"()"}},
        {.label = "BlockOverSeveralLines",
         .oracle = " begin \n   kaldo_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; ",
         .postgres = {"select kaldo_ven.\"pkg_layout_exp.setar_data_utilizacao\"($1)"},
         .sqlite = {"select \"kaldo_ven.pkg_layout_exp.setar_data_utilizacao\"(?1)"},
         .params = {{"ID_LAYOUT_EXP:"}}},
        {.label = "BlockWithoutSeparators",
         .oracle = "BEGIN  KALDO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;",
         .postgres = {"select kaldo_fis.\"pkg_inconsistencia_contabil.grava_inconsistencia\"()"},
         .sqlite = {"select \"kaldo_fis.pkg_inconsistencia_contabil.grava_inconsistencia\"()"}},
        {.label = "BlockCallThenDelete",
         .oracle = "BEGIN  KALDO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  DELETE KALDO_FIS.INCONSISTENCIA_CONTABILIZACAO;END;",
         .postgres = {"select kaldo_fis.\"pkg_inconsistencia_contabil.zera_inconsistencia\"()",
                      "delete from kaldo_fis.inconsistencia_contabilizacao"},
         .sqlite = {"select \"kaldo_fis.pkg_inconsistencia_contabil.zera_inconsistencia\"()",
                    "delete from \"kaldo_fis.inconsistencia_contabilizacao\""},
         .affected = 1},
        {.label = "BlockCallsFollowedByComments",
         .oracle = "BEGIN\n  KALDO.SET_NLS_PARAMETERS -- formatos da sessão\n  ;\n  KALDO.PKG_KALDO.SET_EMPRESA /* atual */ (:empresa) -- empresa\n  ;\nEND; -- fim",
         .postgres = {"select kaldo.set_nls_parameters()", "select kaldo.\"pkg_kaldo.set_empresa\" /* atual */ ($1)"},
         .sqlite = {"select \"kaldo.set_nls_parameters\"()", "select \"kaldo.pkg_kaldo.set_empresa\" /* atual */ (?1)"},
         .params = {{}, {"EMPRESA:"}}},
        {.label = "BlockParametersNumberedPerStatement",
         .oracle = "begin\n  KALDO.PKG_KALDO.SET_EMPRESA(:EMPRESA);\n  UPDATE KALDO_PCP.LOTE_SEPARACAO SET SITUACAO = :SITUACAO\n   WHERE CODIGO_EMPRESA = :EMPRESA;\nend;",
         .postgres = {"select kaldo.\"pkg_kaldo.set_empresa\"($1)",
                      "update kaldo_pcp.lote_separacao set situacao = $1\n   where codigo_empresa = $2"},
         .sqlite = {"select \"kaldo.pkg_kaldo.set_empresa\"(?1)",
                    "update \"kaldo_pcp.lote_separacao\" set situacao = ?1\n   where codigo_empresa = ?2"},
         .params = {{"EMPRESA:"}, {"SITUACAO:situacao", "EMPRESA:codigo_empresa"}},
         .affected = 1},
    };
    // The vector is a local static, built on the first call under the language's thread-safe
    // initialisation, so a caller that runs while other globals are still being set up also gets
    // the full table. As the function is inline, all test sources share this one object. It is
    // const and never grows, so references to entries, and the label pointers in them, stay valid
    // until static objects are destroyed at exit.
    return cases;
}

// Texts the adapter refuses; the message starts with `message` and ends
// with the statement.
struct DialectFailure {
    // Entries of this struct are initialised by position, unlike those of DialectCase, so the
    // member order is part of the table's meaning. The two members after this one are both
    // QString: swapping them would still compile, and would silently turn every expected message
    // into the input. The label is a string literal that nobody frees, must not be null because
    // PrintTo streams it, and is not repeated within this table.
    const char *label;
    // Several texts sit just beyond an accepted case and so mark a border. A single trailing
    // semicolon is dropped in TrailingSemicolonDropped, but a second statement after it is refused
    // unless both stand inside BEGIN and END. A sequence needs its schema:
    // kaldo_pcp.sq_lote_entrada.nextval translates, sq_lote_entrada.nextval does not. In a block,
    // UPDATE, DELETE and calls into the plant's schemas translate, while SELECT INTO, IF, NULL, an
    // assignment or a call to dbms_output is refused. Spelling varies on purpose of the check,
    // with ROWNUM in capitals, minus in lower case and blanks inside \"( + )\".
    QString oracle;
    // One message serves both backends. Keywords and the refused package call are reported in
    // upper case whatever the input's spelling, so minus gives MINUS and dbms_output.put_line
    // gives DBMS_OUTPUT.PUT_LINE, and \"( + )\" is closed up to \"(+)\"; the sequence without a
    // schema keeps its lower case. When a text holds two refused constructs, the one that comes
    // first is named: StartWith also contains CONNECT BY, and Declare also contains an assignment.
    // As only the beginning is compared, a text here must not include the statement that follows
    // it.
    QString message;
};

// A separate overload is needed because DialectFailure shares no base with DialectCase and does
// not convert to it, so the overload above cannot accept it. The same conditions hold: it has to
// stay in this namespace for googletest to find it, and the label must not be null.
inline void PrintTo(const DialectFailure &f, std::ostream *os) { *os << f.label; }

// Gives the refused texts in the same build-once manner as dialectCases(). The entries carry no
// rows, counts or parameters, so none relies on data left by another and a new one can go anywhere
// in the list. When the adapter learns to translate one of these constructs, its entry has to
// leave this table and a case with both expected texts has to join the other, or the two tables
// would contradict each other.
inline const std::vector<DialectFailure> &dialectFailures()
{
    // Argument counts are checked against the Oracle signature before translation: SUBSTR takes 2
    // to 3, so substr('abc', 2) and substr(l.descricao, 1, 3) pass in the other table while
    // substr('abc') fails here. A function with no upper limit words it differently, as \"at least
    // 1 arguments\", with the plural even for one. Quotes inside the messages are escaped because
    // the adapter puts the construct in double quotes. In UnterminatedLiteral the opening quote
    // swallows the rest of the text, including FROM DUAL, so the literal is what gets reported.
    static const std::vector<DialectFailure> failures = {
        {"OuterJoinOperator",
         "select pa.id_producao_automatica from kaldo_pcp.producao_automatica pa, kaldo_pcp.pre_etiqueta pe\n"
         " where pa.id_pre_etiqueta = pe.id_pre_etiqueta ( + )",
         "Unsupported Oracle construct \"(+)\" (outer joins must be written as LEFT JOIN)"},
        {"Rownum", "select * from kaldo_pcp.lote_separacao where ROWNUM = 1", "Unsupported Oracle construct \"ROWNUM\""},
        {"Minus", "select 1 n from dual minus select 2 n from dual", "Unsupported Oracle construct \"MINUS\""},
        {"ConnectBy", "select level from dual connect by level <= 3", "Unsupported Oracle construct \"CONNECT BY\""},
        {"StartWith", "select 1 from kaldo_pcp.processo start with id_processo = 1 connect by prior id_processo = 2",
         "Unsupported Oracle construct \"START WITH\""},
        {"Merge", "merge into kaldo.clausula_in c using dual on (c.chave = 9) when matched then update set c.numero = 1",
         "Unsupported Oracle construct \"MERGE\""},
        {"Currval", "select kaldo_pcp.sq_lote_entrada.currval from dual", "Unsupported Oracle construct \"CURRVAL\""},
        {"NextvalWithoutSchema", "select sq_lote_entrada.nextval from dual",
         "Unsupported Oracle construct \"sq_lote_entrada.nextval\""},
        {"Declare", "declare x number; begin x := 1; end;", "Unsupported Oracle construct \"DECLARE\""},
        {"BlockAssignment", "begin x := kaldo.pkg_kaldo.get_empresa; end;", "Unsupported Oracle construct \":=\""},
        {"BlockIf", "begin if :a = 1 then kaldo.set_nls_parameters; end if; end;", "Unsupported Oracle construct \"IF\""},
        {"BlockNull", "BEGIN NULL; END;", "Unsupported Oracle construct \"NULL\""},
        {"BlockSelectInto", "begin select 1 into x from dual; end;", "Unsupported Oracle construct \"SELECT\""},
        {"BlockCallOutsidePlantSchemas", "begin dbms_output.put_line('x'); end;",
         "Unsupported Oracle construct \"DBMS_OUTPUT.PUT_LINE\""},
        {"BlockWithoutEnd", "begin kaldo.set_nls_parameters;", "PL/SQL block without END"},
        {"UnterminatedLiteral", "select 'abc from dual", "Unterminated string literal"},
        {"SeveralStatements", "select 1 from dual; select 2 from dual", "Several statements in one text"},
        {"BuiltInWithTooFewArguments", "select substr('abc') s from dual", "SUBSTR needs 2 to 3 arguments"},
        {"GreatestWithoutArguments", "select greatest() g from dual", "GREATEST needs at least 1 arguments"},
    };
    // Callers get the one shared, constant list and may keep references into it for as long as the
    // tests run; a caller that needs a changed entry has to copy it first.
    return failures;
}

}  // namespace kaldo::db
