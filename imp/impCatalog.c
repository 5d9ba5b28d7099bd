/* The message catalogue of the image library; see impCatalog.h. */
#include "impCatalog.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CAT_MAX 64
#define CAT_ID 32
#define CAT_TEXT 256

static int loaded = 0;
static int count = 0;
static char ids[CAT_MAX][CAT_ID];
static char texts[CAT_MAX][CAT_TEXT];

static void load(void) {
    loaded = 1;
    count = 0;
    const char* path = getenv("IMP_MSGCAT");
    if (!path || !*path) return;
    FILE* f = fopen(path, "r");
    if (!f) return;
    char line[CAT_ID + CAT_TEXT + 8];
    while (count < CAT_MAX && fgets(line, sizeof line, f)) {
        size_t len = strcspn(line, "\r\n");
        int whole = line[len] != '\0' || feof(f);
        line[len] = '\0';
        if (!whole) {
            /* Too long for the buffer: drop the rest of the line. */
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {}
            continue;
        }
        if (line[0] == '#' || line[0] == '\0') continue;
        size_t idLen = strcspn(line, " \t");
        if (idLen == 0 || idLen >= CAT_ID || line[idLen] == '\0') continue;
        memcpy(ids[count], line, idLen);
        ids[count][idLen] = '\0';
        snprintf(texts[count], CAT_TEXT, "%s", line + idLen + 1);
        count++;
    }
    fclose(f);
}

/* The printf conversions of a text, in order ("%d" -> "d"); "%%" is none. */
static void conversions(const char* s, char* out, size_t outSize) {
    size_t n = 0;
    for (; *s; s++) {
        if (*s != '%') continue;
        s++;
        if (*s == '%') continue;
        while (*s && strchr("0123456789.-+ #lhzjt*", *s)) s++;
        if (n + 1 < outSize) out[n++] = *s ? *s : '?';
        if (!*s) break;
    }
    out[n] = '\0';
}

const char* _impCatalogText(const char* id, const char* deftext) {
    if (!loaded) load();
    for (int i = 0; i < count; i++) {
        if (strcmp(ids[i], id) != 0) continue;
        /* A translated format with other conversions than the default's
         * would read arguments that are not there. */
        char want[16], got[16];
        conversions(deftext, want, sizeof want);
        conversions(texts[i], got, sizeof got);
        return strcmp(want, got) == 0 ? texts[i] : deftext;
    }
    return deftext;
}

void _impCatalogReset(void) {
    loaded = 0;
    count = 0;
}
