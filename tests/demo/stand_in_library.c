/*
 * A stand-in for the library with the classic exports and, unless
 * STAND_IN_CLASSIC_ONLY is defined, PatternaVersion returning
 * STAND_IN_VERSION: what the demo finds when it is pointed at a library
 * older or newer than the header it was built with.  The demo must refuse
 * it before it calls anything else, so the functions do nothing.
 */
#include "patterna.h"

void Initialize(ModelParams p) { (void)p; }
void Delete(void) {}
void SetInit(ModelParams p) { (void)p; }
void SetZero(void) {}
void SetValueU(int32_t x, int32_t y, double value) { (void)x; (void)y; (void)value; }
void SetValueV(int32_t x, int32_t y, double value) { (void)x; (void)y; (void)value; }
void RD(ModelParams p) { (void)p; }
void SetView(ModelParams p) { (void)p; }
const uint8_t* GetViewR(void) { return 0; }
const uint8_t* GetViewG(void) { return 0; }
const uint8_t* GetViewB(void) { return 0; }
void SetInit1(ModelParams p) { (void)p; }
void SetZero1(void) {}
void SetValueU1(int32_t k, double value) { (void)k; (void)value; }
void SetValueV1(int32_t k, double value) { (void)k; (void)value; }
void RD1(ModelParams p) { (void)p; }
void SetLength(ModelParams p) { (void)p; }
const int32_t* GetLengthU(void) { return 0; }
const int32_t* GetLengthV(void) { return 0; }

#if !defined(STAND_IN_CLASSIC_ONLY)
int32_t PatternaVersion(void) { return STAND_IN_VERSION; }
int32_t PatternaGetSize(int32_t* width, int32_t* height) { (void)width; (void)height; return 0; }
/* A plausible count, so that a preset passes the memory check and the
   demo gets as far as its checks of the library's other extensions. */
int64_t PatternaModelBytes(int32_t width, int32_t height) {
    return width < 0 || height < 0 ? -1 : (int64_t)(width + 2) * (height + 2) * 40;
}
void PatternaSeedRandom(uint32_t seed) { (void)seed; }
int32_t PatternaReadFields(double* u, double* v) { (void)u; (void)v; return -1; }
int32_t PatternaWriteFields(const double* u, const double* v) { (void)u; (void)v; return -1; }
int32_t PatternaReadLine(double* u, double* v) { (void)u; (void)v; return -1; }
int32_t PatternaWriteLine(const double* u, const double* v) { (void)u; (void)v; return -1; }
int32_t PatternaSeedShape(ModelParams p, int32_t shape, int32_t size, int32_t wave, double u, double v) {
    (void)p; (void)shape; (void)size; (void)wave; (void)u; (void)v; return -1;
}
int32_t PatternaSeedShapeLine(ModelParams p, int32_t shape, int32_t size, double u, double v) {
    (void)p; (void)shape; (void)size; (void)u; (void)v; return -1;
}
#endif
