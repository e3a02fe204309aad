// The plant database: creates the schemas, tables, sequences and stored
// routines that the station works with, on either backend, from the DDL
// embedded as Qt resources (schema/, see docs/schema.md).
#pragma once

#include "db/database.h"

namespace kaldo::db {

struct PlantOptions {
    bool demo = false;    // load the demo plant (schema/demo) after the schema
    bool reset = false;   // drop an existing plant first, with all its data
};

// True when the database holds a plant, even a half-created one: any object
// of the plant schemas.
bool plantExists(TDatabase &db);

// Creates the plant on the connection's database (opened from its parameters
// when closed). Everything (the reset's drop, the schema, the demo rows) is
// one transaction: a failure, or the process killed, leaves the database as
// it was; a failure names the schema file and statement. Refuses a database
// that already holds a plant, or tables and views that are not a plant's,
// unless opt.reset.
//
// Run it before the connection is shared with other threads: the DDL goes
// straight to the native session, past the connection's statement lock.
void createPlant(TDatabase &db, const PlantOptions &opt);

}  // namespace kaldo::db
