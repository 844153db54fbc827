#ifndef QUILLMERE_VECTORLANES_H
#define QUILLMERE_VECTORLANES_H

#include <cstring>

// Sixteen bytes of `Element`s worked on at once with the compiler's vector
// extensions: one code for every processor (SSE2 on x86-64, NEON on ARM).
// The block masks go through bytes this way, the search through UTF-16
// units.
template <class Element>
struct VectorLanes {
    typedef Element Vector __attribute__((vector_size(16)));

    __attribute__((always_inline)) static inline Vector load(const Element *p)
    {
        Vector v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    __attribute__((always_inline)) static inline Vector splat(Element value) { return Vector{} + value; }

    // A comparison's lanes (all ones or zero) as lanes of `Element`.
    template <class Flags>
    __attribute__((always_inline)) static inline Vector of(Flags flags)
    {
        return reinterpret_cast<Vector>(flags);
    }
};

#endif
