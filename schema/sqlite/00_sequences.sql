-- Sequences: one row per sequence, named "schema.sequence" in lower case.
-- nextval('schema.sequence') (a function the session registers) adds
-- increment_by to last_value and returns it, in the statement's transaction.
CREATE TABLE IF NOT EXISTS kaldo_sequence (
    sequence_name  TEXT PRIMARY KEY COLLATE NOCASE,
    last_value     INTEGER NOT NULL,
    increment_by   INTEGER NOT NULL DEFAULT 1
);
