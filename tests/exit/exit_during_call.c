/* A host that ends the process while a library call is running, as a
   program does when its main thread returns or calls exit() with a worker
   thread of its own still stepping the model, or when a signal handler
   calls exit().  The process must end with the status it asked for: the
   library may neither free the memory the running call uses nor wait for
   threads that cannot finish.

     exit_during_call thread THREADS   another thread is inside RD
     exit_during_call signal THREADS   the main thread is inside RD when a
                                       signal's handler calls exit (POSIX)

   Status 0 is the pass; 3 means the call had already ended when the
   process left, so the run proved nothing. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#endif

#include "patterna.h"

/* Set just before the host's thread enters RD, cleared when it returns. */
static volatile sig_atomic_t g_inside = 0;
static ModelParams g_params;

static void Sleep10ms(void) {
#if defined(_WIN32)
    Sleep(10);
#else
    const struct timespec t = {0, 10 * 1000 * 1000};
    nanosleep(&t, NULL);
#endif
}

/* RD calls of some hundreds of milliseconds, one after another. */
static void StepForever(void) {
    for (;;) {
        g_inside = 1;
        RD(g_params);
        g_inside = 0;
    }
}

#if defined(_WIN32)
static DWORD WINAPI Stepper(LPVOID unused) {
    (void)unused;
    StepForever();
    return 0;
}
#else
static void* Stepper(void* unused) {
    (void)unused;
    StepForever();
    return NULL;
}

static void LeaveFromHandler(int signal) {
    (void)signal;
    if (!g_inside) _exit(3);
    exit(0);
}

/* Sends the signal to the main thread once it is inside RD. */
static pthread_t g_main;
static void* Interrupter(void* unused) {
    (void)unused;
    while (!g_inside) Sleep10ms();
    Sleep10ms();
    Sleep10ms();
    pthread_kill(g_main, SIGUSR1);
    return NULL;
}
#endif

/* The host's own exit handler, registered before the library's: it runs
   after the library's (handlers run last-registered first), which it
   does not depend on; it only tells whether the call was still running. */
static void CheckStillInside(void) {
    if (!g_inside) {
        fflush(stdout);
        _exit(3);
    }
}

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "thread") != 0 && strcmp(argv[1], "signal") != 0)) {
        fprintf(stderr, "usage: %s thread|signal THREADS\n", argv[0]);
        return 2;
    }
    memset(&g_params, 0, sizeof g_params);
    g_params.width = 1024;
    g_params.height = 1024;
    g_params.dt = 0.05;
    g_params.dx = 1.0;
    g_params.steps = 200;
    g_params.u.diffusion = 0.02;
    g_params.u.decay = 0.03;
    g_params.u.coefU = 0.08;
    g_params.u.coefV = -0.08;
    g_params.u.constant = 0.05;
    g_params.u.limit = 0.2;
    g_params.u.scale = 1.0;
    g_params.u.seedMax = 100;
    g_params.v = g_params.u;
    g_params.v.diffusion = 0.5;

    atexit(CheckStillInside);
    PatternaSetThreads(atoi(argv[2]));
    Initialize(g_params);
    if (PatternaGetSize(NULL, NULL) != 1) {
        fprintf(stderr, "no model\n");
        return 1;
    }
    SetInit(g_params);

    if (strcmp(argv[1], "thread") == 0) {
#if defined(_WIN32)
        if (CreateThread(NULL, 0, Stepper, NULL, 0, NULL) == NULL) return 1;
#else
        pthread_t thread;
        if (pthread_create(&thread, NULL, Stepper, NULL) != 0) return 1;
#endif
        while (!g_inside) Sleep10ms();
        Sleep10ms();
        Sleep10ms();
        printf("leaving while RD runs on another thread\n");
        fflush(stdout);
        exit(0);
    }
#if defined(_WIN32)
    fprintf(stderr, "no signals here\n");
    return 2;
#else
    signal(SIGUSR1, LeaveFromHandler);
    g_main = pthread_self();
    pthread_t thread;
    if (pthread_create(&thread, NULL, Interrupter, NULL) != 0) return 1;
    printf("leaving from a signal handler while RD runs\n");
    fflush(stdout);
    StepForever();
#endif
}
