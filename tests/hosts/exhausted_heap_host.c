/* A Windows host whose heap is exhausted when it calls Initialize: the
   call returns with the model empty instead of ending the host.  Before
   that, a grid beyond the 2 GB of a 32-bit process fails as cleanly, and
   after the heap is freed again Initialize works. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "patterna.h"

#define MAX_BLOCKS (1 << 18)
static void* g_blocks[MAX_BLOCKS];

static ModelParams Square(int32_t side) {
    ModelParams p;
    memset(&p, 0, sizeof p);
    p.width = p.height = side;
    return p;
}

int main(void) {
    int failed = 0;
    Initialize(Square(9000)); /* about 2.9 GB */
    if (GetViewR() != NULL) {
        printf("FAILED: a 9000 x 9000 model was granted in a 32-bit process\n");
        failed = 1;
    }
    Delete();

    /* Take every block the heap has, from large to small. */
    long count = 0;
    size_t size;
    for (size = (size_t)64 << 20; size >= 16; size /= 2) {
        while (count < MAX_BLOCKS) {
            void* b = malloc(size);
            if (b == NULL) break;
            g_blocks[count++] = b;
        }
    }
    Initialize(Square(300));
    const int granted = GetViewR() != NULL;
    Delete();
    while (count > 0) free(g_blocks[--count]);

    if (granted) {
        printf("FAILED: Initialize succeeded on an exhausted heap; the test shows nothing\n");
        failed = 1;
    }
    Initialize(Square(300));
    if (GetViewR() == NULL) {
        printf("FAILED: Initialize fails after the heap was freed\n");
        failed = 1;
    }
    Delete();
    if (!failed) printf("exhausted heap: Initialize returned with the model empty\n");
    return failed;
}
