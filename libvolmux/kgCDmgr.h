/* The prompt of kgCDmgr in a window, when it has one (kgCDmgr_x.c). */
#ifndef KG_CDMGR_H
#define KG_CDMGR_H

enum { KG_PRESENT = 0, KG_GAVE_UP = 1, KG_NO_WINDOW = 2 };

/* Asks for CD id in a window until present(ctx) says it is there or the
 * user gives up. KG_NO_WINDOW when no display answers (or the program was
 * built without X), and nothing was shown. */
int kgAskInWindow(long id, const char* title, int (*present)(void* ctx), void* ctx);

#endif
