/* Opens and closes a MuPDF context: enough to pull in the archives and every
 * library they need, so a missing one fails the build, not a later feature. */
#include <mupdf/fitz.h>
#include <stdio.h>

int main(void) {
    fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_UNLIMITED);
    if (!ctx) {
        fprintf(stderr, "MuPDF: no context\n");
        return 1;
    }
    fz_try(ctx) { fz_register_document_handlers(ctx); }
    fz_catch(ctx) {
        fz_drop_context(ctx);
        return 1;
    }
    printf("MuPDF %s\n", FZ_VERSION);
    fz_drop_context(ctx);
    return 0;
}
