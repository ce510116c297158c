// Three-component vectors of one precision: double for the rider physics over
// ODE bodies, float for the contact code (private to sim).
#pragma once

#include <cmath>
#include <type_traits>

namespace vector_math {

template <typename T>
struct vector3 {
    T x, y, z;
};

// The scalar takes the vector's precision, as a plain float or double would.
template <typename T> using scalar = std::type_identity_t<T>;

template <typename T> inline vector3<T> operator+(vector3<T> a, vector3<T> b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <typename T> inline vector3<T> operator-(vector3<T> a, vector3<T> b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <typename T> inline vector3<T> operator-(vector3<T> a) { return {-a.x, -a.y, -a.z}; }
template <typename T> inline vector3<T> operator*(vector3<T> a, scalar<T> s)
{
    return {a.x * s, a.y * s, a.z * s};
}
template <typename T> inline vector3<T> operator*(scalar<T> s, vector3<T> a) { return a * s; }
template <typename T> inline T dot(vector3<T> a, vector3<T> b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <typename T> inline vector3<T> cross(vector3<T> a, vector3<T> b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <typename T> inline T length2(vector3<T> a) { return dot(a, a); }
template <typename T> inline T length(vector3<T> a) { return std::sqrt(dot(a, a)); }

} // namespace vector_math
