/* The message catalogue behind the image library's error texts.
 *
 * Each text has an id ("uxvxaimpr:41") and a default text. With no
 * catalogue configured the default is returned. Setting the environment
 * variable IMP_MSGCAT to a file loads translated texts from it, once, at
 * the first look-up: one message a line, the id, one blank or tab, the text;
 * lines starting with '#' and lines with unknown ids are skipped. A text
 * that must be a printf format keeps its default unless the translation
 * holds the same conversions.
 */
#ifndef IMP_CATALOG_H
#define IMP_CATALOG_H

/* The text for id: the catalogue's, else deftext. Valid for the life of the
 * process. */
const char* _impCatalogText(const char* id, const char* deftext);

/* Forgets what was loaded; the next look-up reads IMP_MSGCAT again. */
void _impCatalogReset(void);

#endif
