/* Included first into every file of the web build's GMP and MPFR
   (scripts/web-deep-libs.sh). Their plain C code multiplies two limbs by
   halves, four products and their carries, for want of a double-width
   product; WebAssembly multiplies two 32-bit limbs (the limbs of its
   32-bit "long") into 64 bits in one instruction. GMP's and MPFR's copies
   of longlong.h take a umul_ppmm already defined. */
#define umul_ppmm(w1, w0, u, v)                                                        \
  do {                                                                                 \
    unsigned long long umul_ppmm_p = (unsigned long long)(u) * (unsigned long long)(v); \
    (w1) = (unsigned long)(umul_ppmm_p >> 32);                                         \
    (w0) = (unsigned long)umul_ppmm_p;                                                 \
  } while (0)
