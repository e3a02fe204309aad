/*
 * Host session handle of the production station module.
 *
 * A host that loads libkaldo_producao.so hands its open database session to
 * DBSync as the address of this struct. The module works on the host's own
 * native connection and never closes it: detaching only forgets the pointer.
 * The struct must stay alive, and the connection open, until the host has
 * called DBSync again with another handle or LibExit.
 */
#ifndef KALDO_HOST_SESSION_H
#define KALDO_HOST_SESSION_H

#ifdef __cplusplus
extern "C" {
#endif

enum kaldo_driver_kind {
    KALDO_DRIVER_SQLITE = 1,     /* native is a sqlite3*  */
    KALDO_DRIVER_POSTGRESQL = 2  /* native is a PGconn*   */
};

struct kaldo_host_session {
    int driver;    /* one of kaldo_driver_kind */
    void *native;  /* the host's open connection */
};

/* Exports of the module (platform's standard C calling convention). The
 * first and third arguments of DBSync and the first of
 * Ex_F_ProducaoAutomatizada are ignored, as in the module's original host
 * interface. */
void DBSync(void *ignored1, struct kaldo_host_session *session, void *ignored3);
void Ex_F_ProducaoAutomatizada(void *ignored, unsigned char showModal);
void LibExit(void);

#ifdef __cplusplus
}
#endif

#endif
