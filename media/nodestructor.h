#pragma once

#include <new>
#include <utility>

// Process-wide state that is built during static initialisation and deliberately never
// destroyed, because detached threads and late callers may still use it at exit.
template<typename T>
class NoDestructor
{
public:
    template<typename... Args>
    explicit NoDestructor(Args &&...args)
    {
        ::new (static_cast<void *>(m_storage)) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor &) = delete;
    NoDestructor &operator=(const NoDestructor &) = delete;

    T &operator*() { return *ptr(); }
    T *operator->() { return ptr(); }

private:
    T *ptr() { return std::launder(reinterpret_cast<T *>(m_storage)); }

    alignas(T) unsigned char m_storage[sizeof(T)];
};
