// A program around the float functions, linked with the C runtime's start files, so that the
// decoder also sees the start-up and library code of a real image.
double dpoly(double x);
int dtoi(double x);

int main(void) {
    volatile double x = 2.5;
    return dtoi(dpoly(x));
}
