-- The application role. The station enables it with
-- "SET ROLE KALDO_USER IDENTIFIED BY ..."; PostgreSQL checks membership
-- instead of a password, so the account that creates the plant is made a
-- member, and so must be every account a station logs in with
-- (GRANT kaldo_user TO <account>).
--
-- Roles belong to the whole cluster: several plant databases share it, and
-- two of them may be created at the same time.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'kaldo_user') THEN
        BEGIN
            CREATE ROLE kaldo_user NOLOGIN;
        EXCEPTION
            WHEN duplicate_object OR unique_violation THEN
                NULL;
            WHEN insufficient_privilege THEN
                RAISE EXCEPTION 'the account % may not create the role kaldo_user', current_user
                    USING HINT = 'a superuser runs: CREATE ROLE kaldo_user NOLOGIN; GRANT kaldo_user TO '
                                 || quote_ident(current_user) || ' WITH ADMIN OPTION';
        END;
    END IF;
    IF NOT EXISTS (SELECT 1
                     FROM pg_catalog.pg_auth_members m
                     JOIN pg_catalog.pg_roles r ON r.oid = m.roleid
                     JOIN pg_catalog.pg_roles u ON u.oid = m.member
                    WHERE r.rolname = 'kaldo_user' AND u.rolname = current_user) THEN
        BEGIN
            EXECUTE format('GRANT kaldo_user TO %I', current_user);
        EXCEPTION
            WHEN duplicate_object OR unique_violation THEN
                NULL;
            WHEN insufficient_privilege THEN
                RAISE EXCEPTION 'the account % may not make itself a member of the role kaldo_user', current_user
                    USING HINT = 'a superuser runs: GRANT kaldo_user TO ' || quote_ident(current_user)
                                 || ' WITH ADMIN OPTION';
        END;
    END IF;
END
$$;

GRANT USAGE ON SCHEMA kaldo, kaldo_pcp, kaldo_ven, kaldo_mat, kaldo_fis, kaldo_pec, kaldo_compat, kaldo_implicit TO kaldo_user;
GRANT ALL ON ALL TABLES IN SCHEMA kaldo, kaldo_pcp, kaldo_ven, kaldo_mat, kaldo_fis, kaldo_pec, kaldo_compat, kaldo_implicit TO kaldo_user;
GRANT ALL ON ALL SEQUENCES IN SCHEMA kaldo, kaldo_pcp, kaldo_ven, kaldo_mat, kaldo_fis, kaldo_pec, kaldo_compat, kaldo_implicit TO kaldo_user;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA kaldo, kaldo_pcp, kaldo_ven, kaldo_mat, kaldo_fis, kaldo_pec, kaldo_compat, kaldo_implicit TO kaldo_user;

-- Objects created later in these schemas by the same account.
ALTER DEFAULT PRIVILEGES IN SCHEMA kaldo, kaldo_pcp, kaldo_ven, kaldo_mat, kaldo_fis, kaldo_pec, kaldo_compat, kaldo_implicit
    GRANT ALL ON TABLES TO kaldo_user;
ALTER DEFAULT PRIVILEGES IN SCHEMA kaldo, kaldo_pcp, kaldo_ven, kaldo_mat, kaldo_fis, kaldo_pec, kaldo_compat, kaldo_implicit
    GRANT ALL ON SEQUENCES TO kaldo_user;
ALTER DEFAULT PRIVILEGES IN SCHEMA kaldo, kaldo_pcp, kaldo_ven, kaldo_mat, kaldo_fis, kaldo_pec, kaldo_compat, kaldo_implicit
    GRANT EXECUTE ON FUNCTIONS TO kaldo_user;
