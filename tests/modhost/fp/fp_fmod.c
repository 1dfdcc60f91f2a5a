// fmod as the compiler expands it when it may assume finite values: an fprem loop that
// tests C2 through fnstsw, sahf and jp, in both floating-point builds.
double dfmod(double x, double y) { return __builtin_fmod(x, y); }
float ffmod(float x, float y) { return __builtin_fmodf(x, y); }
