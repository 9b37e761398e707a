/*
 * patterna.h - the public interface of the patterna library.
 *
 * patterna simulates two reacting and diffusing species, U and V, on a
 * planar grid of width x height cells and on a line of 150 cells, and
 * renders the result as three RGB byte planes (planar model) and as bar
 * lengths from 0 to 75 (line model).
 *
 * The library holds exactly one model per process.  A host drives it in
 * this order:
 *
 *     Initialize(params);            create both models
 *     SetInit(params) / SetZero();   give the planar fields values
 *     RD(params);                    advance the planar model
 *     SetView(params);               render it
 *     GetViewR() ... GetViewB();     read the planes
 *     ... (the line model likewise: SetInit1/SetZero1, RD1, SetLength,
 *          GetLengthU/GetLengthV)
 *     Delete();                      release everything
 *
 * All calls come from one thread, one at a time.  Every function returns
 * at once without effect when no model exists (before Initialize, after
 * Delete, or after an Initialize that could not allocate); the getters
 * then return NULL.  No C++ exception ever leaves the library.
 *
 * Arithmetic is IEEE 754 double precision, rounded to nearest after every
 * operation, in a fixed order: results are identical bit for bit on every
 * build and CPU.  Every function that computes runs with the default
 * floating-point environment (round to nearest, exceptions masked, no
 * flush-to-zero) whatever the host has set, and restores the host's
 * environment before it returns.
 */
#ifndef PATTERNA_H
#define PATTERNA_H

#include <stddef.h>
#include <stdint.h>

/*
 * The version of this header.  It is the one place where the version is
 * written: the build takes the library's version, its SONAME and the DLL's
 * version resource from these lines.  PatternaVersion() tells the version
 * of the library actually loaded, as PATTERNA_VERSION_NUMBER spells it.
 */
#define PATTERNA_VERSION_MAJOR 1
#define PATTERNA_VERSION_MINOR 3
#define PATTERNA_VERSION_PATCH 0
#define PATTERNA_VERSION_STRING "1.3.0"
#define PATTERNA_VERSION_NUMBER \
    (PATTERNA_VERSION_MAJOR * 10000 + PATTERNA_VERSION_MINOR * 100 + PATTERNA_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/*
 * PATTERNA_API marks the exported functions, PATTERNA_CALL their calling
 * convention: cdecl (the caller removes the arguments), which is the
 * default of every supported compiler on x86 but spelled out for 32-bit
 * Windows, where hosts may compile with another default.
 */
#if defined(_WIN32)
#  if defined(PATTERNA_BUILDING_LIBRARY)
#    define PATTERNA_API __declspec(dllexport)
#  else
#    define PATTERNA_API __declspec(dllimport)
#  endif
#  if defined(_M_IX86) || defined(__i386__)
#    define PATTERNA_CALL __cdecl
#  else
#    define PATTERNA_CALL
#  endif
#elif defined(__GNUC__) && defined(PATTERNA_BUILDING_LIBRARY)
#  define PATTERNA_API __attribute__((visibility("default")))
#  define PATTERNA_CALL
#else
#  define PATTERNA_API
#  define PATTERNA_CALL
#endif

/* Number of interior cells of the line model. */
#define PATTERNA_LINE_CELLS 150

/* Longest bar that SetLength produces for a concentration in range. */
#define PATTERNA_BAR_MAX 75

/*
 * Settings of one species, 72 bytes.  The layout is fixed byte for byte
 * whatever alignment the compiler would choose; the reserved bytes are
 * never read and may hold anything.
 */
typedef struct SpeciesParams {
    double coefU;     /*  0: coefficient of U in this species' production */
    double coefV;     /*  8: coefficient of V in this species' production */
    double constant;  /* 16: constant term of the production */
    double limit;     /* 24: the production is held within 0 .. limit */
    double decay;     /* 32: decay rate; decay x concentration is lost */
    double diffusion; /* 40: diffusion coefficient */
    double scale;     /* 48: full-scale level for seeding and display */
    int32_t seedMin;  /* 56: low end of the seeding range, percent of scale */
    int32_t seedMax;  /* 60: high end of the seeding range, percent */
    int32_t color;    /* 64: display colour 0x00BBGGRR; top byte unread */
    uint8_t reserved[4]; /* 68: not read */
} SpeciesParams;

/*
 * The settings record, 184 bytes, passed by value to every function that
 * needs settings.  The library only reads its copy and keeps nothing of
 * it, except that Initialize fixes the planar grid from width and height.
 */
typedef struct ModelParams {
    double dt;        /*  0: length of one explicit Euler step */
    double dx;        /*  8: grid spacing; the Laplacian is divided by dx*dx */
    int32_t width;    /* 16: interior cells along x (read by Initialize) */
    int32_t height;   /* 20: interior cells along y (read by Initialize) */
    int32_t steps;    /* 24: iterations per RD/RD1 call, two Euler steps each */
    uint8_t reserved[12]; /* 28: not read */
    SpeciesParams u;  /* 40: species U */
    SpeciesParams v;  /* 112: species V */
} ModelParams;

/*
 * Compile-time checks of the layout.  They work in C99 (a negative array
 * size is an error) as well as in C++.
 */
#define PATTERNA_CHECK_(name, cond) \
    typedef char patterna_layout_check_##name[(cond) ? 1 : -1]
PATTERNA_CHECK_(species_size, sizeof(SpeciesParams) == 72);
PATTERNA_CHECK_(params_size, sizeof(ModelParams) == 184);
PATTERNA_CHECK_(coefU, offsetof(SpeciesParams, coefU) == 0);
PATTERNA_CHECK_(coefV, offsetof(SpeciesParams, coefV) == 8);
PATTERNA_CHECK_(constant, offsetof(SpeciesParams, constant) == 16);
PATTERNA_CHECK_(limit, offsetof(SpeciesParams, limit) == 24);
PATTERNA_CHECK_(decay, offsetof(SpeciesParams, decay) == 32);
PATTERNA_CHECK_(diffusion, offsetof(SpeciesParams, diffusion) == 40);
PATTERNA_CHECK_(scale, offsetof(SpeciesParams, scale) == 48);
PATTERNA_CHECK_(seedMin, offsetof(SpeciesParams, seedMin) == 56);
PATTERNA_CHECK_(seedMax, offsetof(SpeciesParams, seedMax) == 60);
PATTERNA_CHECK_(color, offsetof(SpeciesParams, color) == 64);
PATTERNA_CHECK_(species_reserved, offsetof(SpeciesParams, reserved) == 68);
PATTERNA_CHECK_(dt, offsetof(ModelParams, dt) == 0);
PATTERNA_CHECK_(dx, offsetof(ModelParams, dx) == 8);
PATTERNA_CHECK_(width, offsetof(ModelParams, width) == 16);
PATTERNA_CHECK_(height, offsetof(ModelParams, height) == 20);
PATTERNA_CHECK_(steps, offsetof(ModelParams, steps) == 24);
PATTERNA_CHECK_(params_reserved, offsetof(ModelParams, reserved) == 28);
PATTERNA_CHECK_(u, offsetof(ModelParams, u) == 40);
PATTERNA_CHECK_(v, offsetof(ModelParams, v) == 112);
#undef PATTERNA_CHECK_

/* ---- Model lifecycle ------------------------------------------------- */

/*
 * Creates the model: planar fields of params.width x params.height
 * interior cells (plus a ghost border), the 150-cell line fields, the bar
 * arrays and the three colour planes, and seeds the random generator from
 * the calendar clock in whole seconds (two calls within one second give
 * the same draws).  Reads width and height only.  The new buffers hold no
 * defined values until they are seeded, zeroed and rendered.
 *
 * A live model is released first.  If a buffer cannot be allocated
 * (memory exhausted, a size that overflows, or a negative width or
 * height), everything taken is released and the model stays empty: the
 * host detects this by GetViewR() (or any getter) returning NULL.
 *
 * Grid sizes.  width and height may each be 0 .. 2147479552 (2^31 - 4096),
 * so that no loop over the grid counts past the 32-bit range; larger or
 * negative sizes are refused like an allocation failure.
 *
 * Memory rule.  A model must be backed by real memory, so that no later
 * call runs out of it: on Linux, where the system grants memory before it
 * exists, Initialize refuses (model empty, nothing allocated) a model of
 * more than 16 MiB whose byte count (PatternaModelBytes) plus 1 MiB for the
 * allocator exceeds any of: the address space left under the process's
 * limit (RLIMIT_AS), physical memory plus swap, or the memory the system
 * reports available (MemAvailable plus free swap in /proc/meminfo).  A
 * model within all three is allocated.  On Windows memory is committed
 * when it is allocated, so a model that cannot be backed fails there as
 * an allocation.  Large buffers come from the operating system and go
 * back to it on Delete.
 */
PATTERNA_API void PATTERNA_CALL Initialize(ModelParams params);

/*
 * Releases the model.  Does nothing when no model exists.
 *
 * Unloading the library (dlclose, or FreeLibrary on Windows) also releases
 * a model that the host did not delete, so that a plug-in host may load,
 * use and unload the library any number of times without losing memory or
 * any other resource.  On Windows nothing is done at process exit; on
 * Linux the same release runs then too.
 */
PATTERNA_API void PATTERNA_CALL Delete(void);

/* ---- Planar fields --------------------------------------------------- */

/*
 * Seeds every interior cell of U and V at random, column by column (x
 * outer, y inner), one draw for U and then one for V per cell:
 * value = ((r * (seedMax - seedMin)) * 2^-15 + seedMin) * scale / 100
 * with r in 0..32767, then refreshes the ghost border.  Reads u.scale,
 * u.seedMin, u.seedMax and the same of v.  The host keeps
 * |seedMax - seedMin| <= 65538.
 */
PATTERNA_API void PATTERNA_CALL SetInit(ModelParams params);

/*
 * Sets every interior cell of U and V to +0.0, then refreshes the ghost
 * border, so that every element is +0.0.  (A grid with no interior cell
 * has nothing to clear; only its border refresh runs.)
 */
PATTERNA_API void PATTERNA_CALL SetZero(void);

/*
 * Set U (or V) of host cell (x, y), 0 <= x < width, 0 <= y < height, to
 * value, unchanged.  The ghost border is not refreshed, so the next time
 * step's first Euler step still sees the old ghost values.  A cell outside
 * the grid is ignored.
 */
PATTERNA_API void PATTERNA_CALL SetValueU(int32_t x, int32_t y, double value);
PATTERNA_API void PATTERNA_CALL SetValueV(int32_t x, int32_t y, double value);

/* ---- Planar time step ------------------------------------------------ */

/*
 * Advances the planar model by 2 x params.steps explicit Euler steps
 * (nothing at all when steps < 1).  Reads dt, dx, steps and the six rate
 * settings of u and v; the grid is the one of the last Initialize.
 */
PATTERNA_API void PATTERNA_CALL RD(ModelParams params);

/* ---- Colour view ----------------------------------------------------- */

/*
 * Renders the interior of the planar fields into the three planes: each
 * species' concentration over its scale, capped at 1, weights its colour;
 * the two are added and each channel is capped at 255; the low byte of
 * the truncated value is stored.  Reads u.scale, v.scale and the three
 * low bytes of u.color and v.color.
 */
PATTERNA_API void PATTERNA_CALL SetView(ModelParams params);

/*
 * The red, green and blue planes: width x height bytes each, row after
 * row along y (host cell (x, y) at index x + y * width).  The pointers
 * stay the same until Delete or the next Initialize; NULL without a model.
 */
PATTERNA_API const uint8_t* PATTERNA_CALL GetViewR(void);
PATTERNA_API const uint8_t* PATTERNA_CALL GetViewG(void);
PATTERNA_API const uint8_t* PATTERNA_CALL GetViewB(void);

/* ---- Line fields ----------------------------------------------------- */

/*
 * Seeds the 150 line cells of U and V at random with the formula of
 * SetInit, U then V per cell (300 draws per call), then refreshes the ends.
 * Draws come from the same generator as SetInit.
 */
PATTERNA_API void PATTERNA_CALL SetInit1(ModelParams params);

/* Sets every element of the line fields, ends included, to +0.0. */
PATTERNA_API void PATTERNA_CALL SetZero1(void);

/*
 * Set U (or V) of line cell k, 0 <= k < 150, to value, unchanged; the
 * ghost ends are not refreshed.  A k outside the line is ignored.
 */
PATTERNA_API void PATTERNA_CALL SetValueU1(int32_t k, double value);
PATTERNA_API void PATTERNA_CALL SetValueV1(int32_t k, double value);

/* ---- Line time step -------------------------------------------------- */

/*
 * Advances the line model by 2 x params.steps explicit Euler steps
 * (nothing when steps < 1).  Reads the same fields as RD.
 */
PATTERNA_API void PATTERNA_CALL RD1(ModelParams params);

/* ---- Profile bars ---------------------------------------------------- */

/*
 * Converts each line cell into a bar: (concentration / scale) x 75,
 * capped at 75 from above only, truncated toward zero; NaN and values
 * out of the 32-bit range give INT32_MIN.  Reads u.scale and v.scale.
 */
PATTERNA_API void PATTERNA_CALL SetLength(ModelParams params);

/*
 * The bar arrays: 150 signed 32-bit lengths each, element k for line cell
 * k.  The pointers stay the same until Delete or the next Initialize;
 * NULL without a model.
 */
PATTERNA_API const int32_t* PATTERNA_CALL GetLengthU(void);
PATTERNA_API const int32_t* PATTERNA_CALL GetLengthV(void);

/* ==== Extensions ======================================================
 *
 * Functions beside the classic interface above, which they leave exactly
 * as it is.  Every name starts with "Patterna", so that it cannot clash
 * with another library's symbols.  Like the classic functions they are
 * cdecl, allocate nothing (PatternaSetThreads aside), run on an empty
 * model without effect (or with the result each one documents), and
 * ignore and restore the host's floating-point environment.
 */

/*
 * The version of the loaded library: MAJOR * 10000 + MINOR * 100 + PATCH.
 * A host compares it with PATTERNA_VERSION_NUMBER to check that the
 * library it loaded is the one it was built against (same MAJOR, and a
 * MINOR at least the header's).
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaVersion(void);

/*
 * With a live model, stores its planar interior size (the width and
 * height of the last successful Initialize) and returns 1.  Without one,
 * returns 0 and leaves both untouched.  Either pointer may be NULL.
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaGetSize(int32_t* width, int32_t* height);

/*
 * The number of bytes Initialize would allocate for a planar interior of
 * width x height cells (the line model, bars and planes included), counted
 * by the same arithmetic that Initialize uses.  Returns -1 when either
 * size is negative or above 2147479552 (the grid sizes at Initialize), or
 * when the count does not fit in the host's address
 * space (size_t) or in int64_t; Initialize refuses those sizes, and also
 * models that the system cannot back (the memory rule at Initialize).
 * The model is not touched.
 */
PATTERNA_API int64_t PATTERNA_CALL PatternaModelBytes(int32_t width, int32_t height);

/*
 * Reseeds the generator that SetInit and SetInit1 draw from.  After
 * PatternaSeedRandom(S) the draws that follow are the same on every build
 * and platform.  Initialize reseeds from the clock, so a host that wants
 * a repeatable run calls this after Initialize.  Works with or without a
 * model.
 */
PATTERNA_API void PATTERNA_CALL PatternaSeedRandom(uint32_t seed);

/*
 * Copies the planar interior out in the host layout of the planes: cell
 * (x, y) at index x + y * width, width * height doubles for each species,
 * the bits unchanged.  A NULL pointer skips that species.  Returns 0, or
 * -1 without a model (nothing written).
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaReadFields(double* u, double* v);

/*
 * Copies the planar interior in, in the layout of PatternaReadFields, the
 * bits unchanged, then refreshes the ghost border as SetInit does, so that
 * a written state steps exactly as a seeded one.  A NULL pointer leaves
 * that species as it is (the border is refreshed all the same).  Returns
 * 0, or -1 without a model (nothing changed).
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaWriteFields(const double* u, const double* v);

/*
 * The line model's 150 interior cells out (element k for cell k) and in,
 * like the planar pair; writing refreshes the two ends as SetInit1 does.
 * NULL skips a species.  Return 0, or -1 without a model.
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaReadLine(double* u, double* v);
PATTERNA_API int32_t PATTERNA_CALL PatternaWriteLine(const double* u, const double* v);

/* The seeding shapes of PatternaSeedShape and PatternaSeedShapeLine. */
#define PATTERNA_SHAPE_SQUARE 1 /* a square of size x size cells in the middle */
#define PATTERNA_SHAPE_BAND   2 /* the first size columns, the right edge swinging by wave */

/*
 * Sets the cells of a shape on the planar fields to u * params.u.scale / 100
 * (U) and v * params.v.scale / 100 (V), u and v in percent of the scales as
 * SetInit's seedMin and seedMax are, then refreshes the ghost border as
 * SetInit does; the other cells keep their values.  Reads u.scale and
 * v.scale; the grid is the one of the last Initialize, width x height.
 * Host cell (x, y) is in the shape when (dividing integers toward zero):
 * - PATTERNA_SHAPE_SQUARE: x0 <= x < x0 + size and y0 <= y < y0 + size,
 *   with x0 = (width - size) / 2 and y0 = (height - size) / 2;
 * - PATTERNA_SHAPE_BAND: x < size + wave * 0.5 * (1 + S(y / height)),
 *   computed in doubles in that order, where S(t) is sin(2 pi t) made from
 *   + - * / alone, the same bits on every build (exactly 0, 1, 0, -1 at
 *   the quarter turns): one period of the swing from the top row down.
 * The parts of a shape outside the grid are left out.  Returns 0, or -1
 * (nothing changed) without a model, for another shape, for size < 1, for
 * wave < 0, or for a square with a wave other than 0.
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaSeedShape(ModelParams params, int32_t shape, int32_t size,
                                                     int32_t wave, double u, double v);

/*
 * The same on the line's 150 cells, refreshing its two ends: cell k is in
 * a square when k0 <= k < k0 + size with k0 = (150 - size) / 2, in a band
 * when k < size.  Returns 0, or -1 (nothing changed) without a model, for
 * another shape or for size < 1.
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaSeedShapeLine(ModelParams params, int32_t shape, int32_t size,
                                                         double u, double v);

/*
 * Lets the library use up to n threads, the calling thread included, for
 * RD and SetView on grids large enough to gain from them; smaller grids,
 * SetInit, the line model and everything else stay on the calling thread.
 * n = 1 (the default) starts no thread at all; n = 0 asks for one thread
 * per processor available to the process; n > 1 for at most n (at most
 * 64); a negative n counts as 1.  Returns the number now in effect.
 *
 * The processors available to the process are those it may run on, not
 * those of the calling thread: on Linux the union of the CPU masks of all
 * of the process's threads, of the mask it had when the library was
 * loaded, and of the places of an OpenMP runtime the process has loaded
 * (looked up at run time; the library does not depend on one), so that a
 * host thread pinned to one core still gets one thread per processor of
 * the process, even from an OpenMP runtime that bound every thread there
 * under OMP_PROC_BIND or OMP_PLACES before the host's first call; on
 * Windows the process's affinity mask.  The library's threads run on any
 * of those processors, whatever mask the thread that started them
 * carried; they are not pinned one to a core.  A host that wants them on
 * fewer processors confines the whole process before it starts (taskset,
 * or the mask of the one thread that then execs the program; on Windows
 * the process's affinity mask), and so its OpenMP places too, or asks for
 * fewer threads with n > 1.
 *
 * The setting belongs to the process and outlives Delete and Initialize.
 * Before the first call it comes from the environment variable
 * PATTERNA_THREADS (a decimal number read as n above; anything else
 * counts as 1), read once, the first time the setting is needed.
 *
 * The threads are the library's own: started by Initialize, or by this
 * call while a model is live, they wait for the next call for about 100
 * microseconds after each one (spinning, so that calls in quick
 * succession reach them at once) and then sleep, using no processor time
 * until the next call; Delete or this call with another number stops and
 * joins them.  Unloading the library without Delete never leaves a
 * thread in code that is gone: on Linux the unload joins them; on Windows they hold the DLL, which stays
 * loaded with them asleep until the process ends or a Delete through a
 * new handle stops them.  A child made by fork has none of them
 * and runs on its one thread until Initialize or this call starts its
 * own.  A thread that cannot be started leaves the work to fewer threads.
 * A process that exits (exit(), a return from main, a signal handler
 * that calls exit) while a call is running, on another thread or
 * interrupted on this one, ends normally: at process exit the library
 * releases nothing and waits for no thread, and the system takes the
 * memory back.  Results are the same bits for every number of threads.  This call and
 * Initialize are the only ones that take memory or threads.  The host's
 * calls must still come one at a time.
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaSetThreads(int32_t n);

/*
 * The number of threads in effect, as PatternaSetThreads last returned it
 * (or as PATTERNA_THREADS gives it before any such call).  Works with or
 * without a model.
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaGetThreads(void);

/* ==== Linear theory ===================================================
 *
 * Wherever both productions lie strictly inside 0 .. limit the reaction is
 * linear, so the model's behaviour near its uniform steady state follows
 * from the eigenvalues of one 2 x 2 matrix per cosine mode of the grid.
 * These functions answer, without a model and without touching one, what
 * pattern a record predicts, at what wavelength, and the largest dt that
 * the explicit Euler step can take.
 */

/* Report.state: the uniform steady state. */
#define PATTERNA_STATE_NONE     0 /* no uniform steady state (singular system) */
#define PATTERNA_STATE_INTERIOR 1 /* both productions strictly inside 0 .. limit */
#define PATTERNA_STATE_CLAMPED  2 /* a production sits at 0 or at its limit */

/* Report.pattern: what the linear theory predicts from that state. */
#define PATTERNA_LINEAR_STABLE         0 /* no mode grows */
#define PATTERNA_LINEAR_TURING         1 /* the uniform mode decays, a band of wavelengths grows */
#define PATTERNA_LINEAR_OSCILLATORY    2 /* the uniform mode grows and oscillates */
#define PATTERNA_LINEAR_UNIFORM        3 /* the uniform mode grows without oscillating */
#define PATTERNA_LINEAR_EULER_UNSTABLE 4 /* dt > max_dt: the time step itself grows modes */
#define PATTERNA_LINEAR_TURING_HOPF    5 /* the uniform mode grows and oscillates, and a stationary
                                            mode grows too (PatternaUniformStates only) */

/*
 * The linear analysis of one record, 112 bytes, laid out the same on
 * every build.
 */
typedef struct PatternaLinearReport {
    int32_t state;          /*   0: PATTERNA_STATE_* */
    int32_t pattern;        /*   4: PATTERNA_LINEAR_* */
    double u;               /*   8: uniform steady state of U */
    double v;               /*  16: uniform steady state of V */
    double jacobian[4];     /*  24: d(dU/dt)/dU, d(dU/dt)/dV, d(dV/dt)/dU, d(dV/dt)/dV there */
    double max_dt;          /*  56: the exact explicit-Euler bound for this grid */
    double growth_per_call; /*  64: growth factor of the fastest discrete mode per RD/RD1 call */
    double wavelength;      /*  72: that mode's wavelength in cells, 0 for the uniform mode */
    int32_t mode_x;         /*  80: its cosine mode number along x */
    int32_t mode_y;         /*  84: and along y (0 on the line) */
    double band_min;        /*  88: shortest wavelength, in cells, that the equations grow */
    double band_max;        /*  96: longest such wavelength; both 0 without a finite band */
    double growth_rate;     /* 104: largest real part of an eigenvalue of the grid's modes */
} PatternaLinearReport;

#define PATTERNA_CHECK_(name, cond) \
    typedef char patterna_layout_check_##name[(cond) ? 1 : -1]
PATTERNA_CHECK_(report_size, sizeof(PatternaLinearReport) == 112);
PATTERNA_CHECK_(report_u, offsetof(PatternaLinearReport, u) == 8);
PATTERNA_CHECK_(report_jacobian, offsetof(PatternaLinearReport, jacobian) == 24);
PATTERNA_CHECK_(report_max_dt, offsetof(PatternaLinearReport, max_dt) == 56);
PATTERNA_CHECK_(report_mode_x, offsetof(PatternaLinearReport, mode_x) == 80);
PATTERNA_CHECK_(report_band_min, offsetof(PatternaLinearReport, band_min) == 88);
PATTERNA_CHECK_(report_growth_rate, offsetof(PatternaLinearReport, growth_rate) == 104);
#undef PATTERNA_CHECK_

/*
 * Analyses params for the planar grid of params.width x params.height
 * cells (PatternaLinearAnalysis) or for the 150-cell line
 * (PatternaLinearAnalysisLine) and fills *report.  Reads dt, dx, steps,
 * the six rate settings of each species and, for the grid, width and
 * height; no model is needed or touched.  Returns 0, or -1 for a record
 * the analysis cannot use (a non-finite dt, dx or rate, dx * dx = 0, steps < 1,
 * a grid size below 1, a NULL report), with *report zeroed where it is
 * not NULL.  The results are the same bits on every build.  The call
 * visits every mode of the grid: its time grows with width x height
 * (a few nanoseconds a mode).
 *
 * The report:
 * - state, u, v: a uniform steady state, where decay x U equals the
 *   bounded production of U and likewise for V: the first of those that
 *   PatternaUniformStates finds, in the order of its regimes.  The
 *   analysis prefers the state with both productions free (INTERIOR);
 *   failing that, one with a production held at 0 or at its limit
 *   (CLAMPED), fewest held first, U before V, 0 before the limit; a
 *   production exactly at a bound counts as held.  NONE only when no
 *   state exists (a singular system, or a held production on a species
 *   without decay); then u = v = 0.  A reaction may have several states
 *   (PatternaUniformStates lists them all, with the stability of each).
 * - jacobian: the derivatives of the rates there, decay included; a held
 *   production contributes no derivative.  With NONE, those of the free
 *   productions, which govern how two solutions draw apart while both
 *   stay in the linear range.
 * - Each cosine mode (mode_x, mode_y), 0 <= mode_x < width, 0 <= mode_y
 *   < height, is an exact eigenvector of the grid's Laplacian with the
 *   zero-flux border, eigenvalue -sigma = -4 sin^2(pi mode_x / (2 width))
 *   - 4 sin^2(pi mode_y / (2 height)) (each term exactly 0, 2 or 4 where
 *   the sine's argument is 0, pi/4 or pi/2); a deviation of that shape obeys
 *   d/dt w = M w, M = jacobian - sigma diag(u.diffusion, v.diffusion)/dx^2,
 *   and each Euler step multiplies it by I + dt M.
 * - max_dt: the smallest, over every eigenvalue l of every mode's M with
 *   Re l < 0, of -2 Re l / |l|^2: the largest dt at which every mode that
 *   the equations damp is also damped by the Euler step.  Infinity when
 *   no eigenvalue has a negative real part.
 * - pattern: EULER_UNSTABLE when dt > max_dt (dt = max_dt is within the
 *   bound); else OSCILLATORY or UNIFORM when the uniform mode grows
 *   (Re l > 0) with complex or real eigenvalues; else TURING when another
 *   mode of this grid grows; else STABLE (no mode grows).  Never
 *   TURING_HOPF, which only PatternaUniformStates reports.
 * - growth_per_call: the largest spectral radius of I + dt M over the
 *   modes, raised to 2 x steps (the Euler steps of one RD or RD1 call);
 *   mode_x, mode_y: the first mode (x outer, y inner, ascending) that
 *   reaches it; wavelength: its wavelength in cells,
 *   2 / sqrt((mode_x/width)^2 + (mode_y/height)^2), 0 for the uniform mode.
 *   On the line mode_y is 0 and width is 150.
 * - band_min, band_max: the wavelengths in cells between which the
 *   continuous equations (Laplacian -q^2) grow, when that set is one
 *   finite band that reaches neither the uniform mode nor zero wavelength;
 *   both 0 otherwise.
 * - growth_rate: the largest Re l over the grid's modes, per unit time.
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaLinearAnalysis(ModelParams params, PatternaLinearReport* report);
PATTERNA_API int32_t PATTERNA_CALL PatternaLinearAnalysisLine(ModelParams params, PatternaLinearReport* report);

/*
 * The dispersion relation of the grid, for plotting.  For each of count
 * wavelengths in cells (a plane wave along x, whose undivided Laplacian
 * eigenvalue is -4 sin^2(pi / wavelength); a negative wavelength counts
 * as its magnitude, 0 or infinity is the uniform mode, NaN gives NaN)
 * stores in growth_per_call[i] the factor by which that wave grows in one
 * RD or RD1 call on this grid spacing: the spectral radius of I + dt M
 * raised to 2 x steps, about the state PatternaLinearAnalysis finds.
 * Reads the fields PatternaLinearAnalysis reads except width and height.
 * The two arrays may be the same.  Returns 0, or -1 (nothing stored) for
 * an unusable record, count < 0, or a NULL array with count > 0.
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaDispersion(ModelParams params, int32_t count,
                                                      const double* wavelengths, double* growth_per_call);

/* ---- Every uniform state -------------------------------------------- */

/* PatternaStateReport.held_u, held_v: where a species' production sits. */
#define PATTERNA_HELD_FREE  0 /* strictly inside 0 .. limit */
#define PATTERNA_HELD_ZERO  1 /* held at 0 */
#define PATTERNA_HELD_LIMIT 2 /* held at its limit */

/*
 * One uniform steady state and what grows from it, 112 bytes, laid out
 * the same on every build.
 */
typedef struct PatternaStateReport {
    int32_t held_u;            /*   0: PATTERNA_HELD_* of U's production */
    int32_t held_v;            /*   4: and of V's */
    double u;                  /*   8: the state's U */
    double v;                  /*  16: and V */
    double jacobian[4];        /*  24: as in PatternaLinearReport, about this state */
    int32_t stable;            /*  56: 1 when no mode of the grid grows under the equations */
    int32_t pattern;           /*  60: PATTERNA_LINEAR_*, TURING_HOPF included */
    double uniform_rate;       /*  64: Re l of the uniform mode, per unit time */
    double pattern_rate;       /*  72: the largest Re l of the other modes */
    double pattern_wavelength; /*  80: the wavelength in cells of the mode that has it */
    int32_t mode_x;            /*  88: its cosine mode number along x */
    int32_t mode_y;            /*  92: and along y (0 on the line) */
    double max_dt;             /*  96: the explicit-Euler bound about this state */
    double euler_rate;         /* 104: the Euler step's fastest growth of a damped mode */
} PatternaStateReport;

#define PATTERNA_CHECK_(name, cond) \
    typedef char patterna_layout_check_##name[(cond) ? 1 : -1]
PATTERNA_CHECK_(state_report_size, sizeof(PatternaStateReport) == 112);
PATTERNA_CHECK_(state_report_u, offsetof(PatternaStateReport, u) == 8);
PATTERNA_CHECK_(state_report_jacobian, offsetof(PatternaStateReport, jacobian) == 24);
PATTERNA_CHECK_(state_report_stable, offsetof(PatternaStateReport, stable) == 56);
PATTERNA_CHECK_(state_report_uniform_rate, offsetof(PatternaStateReport, uniform_rate) == 64);
PATTERNA_CHECK_(state_report_mode_x, offsetof(PatternaStateReport, mode_x) == 88);
PATTERNA_CHECK_(state_report_max_dt, offsetof(PatternaStateReport, max_dt) == 96);
PATTERNA_CHECK_(state_report_euler_rate, offsetof(PatternaStateReport, euler_rate) == 104);
#undef PATTERNA_CHECK_

/*
 * Every uniform steady state of params and the linear theory about each,
 * on the planar grid of params.width x params.height cells (line = 0) or
 * on the 150-cell line (line = 1).  Reads what PatternaLinearAnalysis
 * reads; no model is needed or touched.
 *
 * Returns the number of states, and fills the first `capacity` of them
 * into states[] (fewer when there are fewer); states = NULL with
 * capacity = 0 asks for the number alone.  There are at most 9: each
 * production free, held at 0 or held at its limit, for both species,
 * each of these nine regimes a linear system with at most one solution
 * that is a state when its productions sit where the regime assumes (a
 * production exactly at a bound counts as held; a species without decay
 * has no state with its production held).  A state whose production lies
 * exactly at a bound is found once, whichever way the rounding of its
 * regimes' solutions falls.  Returns -1, with the first `capacity`
 * entries (at most 9) zeroed where states is not NULL, for a record the analysis
 * cannot use (as PatternaLinearAnalysis refuses it), a line other than 0
 * or 1, a negative capacity or states = NULL with capacity > 0.
 *
 * The order: the stable states first, then by u, then by v, ascending.
 *
 * For each state, with the modes, M and l of PatternaLinearAnalysis about
 * the state's own Jacobian:
 * - stable: 1 when no mode of the grid has an eigenvalue with Re l > 0;
 *   0 otherwise.  (It says nothing of the time step: see max_dt.)
 * - pattern: as PatternaLinearAnalysis's pattern, except that a uniform
 *   mode that grows and oscillates beside another mode that grows with
 *   real eigenvalues (a stationary pattern) is TURING_HOPF.
 * - uniform_rate: the largest Re l of the uniform mode.
 * - pattern_rate, mode_x, mode_y, pattern_wavelength: the largest Re l
 *   over every mode but the uniform one, the first mode that reaches it
 *   (x outer, y inner, ascending) and its wavelength in cells as
 *   PatternaLinearAnalysis gives it; on a single cell, which has no
 *   other mode, -infinity at mode (0, 0) of wavelength 0.
 * - max_dt: as in PatternaLinearAnalysis, about this state.
 * - euler_rate: the largest, over every eigenvalue l with Re l < 0 of
 *   every mode, of the growth rate the Euler step gives it,
 *   (|1 + dt l|^2 - 1) / (2 dt) = Re l + dt |l|^2 / 2: a mode the
 *   equations damp grows by a factor e in about 1 / euler_rate units of
 *   time when it is positive.  Positive only when dt > max_dt (at dt =
 *   max_dt it is 0, whatever the rounding); -infinity when no eigenvalue
 *   has Re l < 0.
 *
 * The results are the same bits on every build.  The call visits every
 * mode of the grid once for each state: a host that analyses a very large
 * grid bounds the time itself.
 */
PATTERNA_API int32_t PATTERNA_CALL PatternaUniformStates(ModelParams params, int32_t line, int32_t capacity,
                                                         PatternaStateReport* states);

#ifdef __cplusplus
}
#endif

#endif /* PATTERNA_H */
