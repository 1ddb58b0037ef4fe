// What a mock function does when called: Action<F>, the actions a suite
// names in WillOnce, WillRepeatedly and WillByDefault (Return, ReturnRef,
// Invoke, DoAll, SetArgPointee, Throw, DoDefault, ...), and DefaultValue<T>,
// the value a call returns when nothing says otherwise.
//
// An action is either a callable taking the function's arguments (or none)
// or one of the polymorphic actions below, each of which turns itself into
// an Action<F> for the function it is given to.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace testing {

// Adapts what a test writes as an action to the exact signature of the mock function it is given
// to. Factories such as Return and DoAll build small structs that hold only values. Converting one
// to Action<R(Args...)> fixes the signature, checks it with static_asserts and builds a lambda
// that owns what the call needs. Perform later runs that lambda, while an Action holding no
// function means "do the default", which IsDoDefault reports. WithArgs and DoAll convert their
// nested actions the same way for altered signatures, and the ACTION macros generate classes with
// the same conversion. DefaultValue keeps the process-wide fallback values, guarded by a mutex or
// an atomic.
template <class F>
class Action;

namespace internal {

// Action's converting constructors use this trait to leave Action arguments to the copy and move
// constructors.
template <class T>
struct IsAction : std::false_type {};
template <class F>
struct IsAction<Action<F>> : std::true_type {};

// The type of the N-th argument of a function type.
template <std::size_t N, class F>
struct ArgOf;
// N counts from zero and references are kept: ArgOf<1, int(char, double&)>::type is double&. An N
// past the last argument does not compile.
template <std::size_t N, class R, class... Args>
struct ArgOf<N, R(Args...)> {
  using type = std::tuple_element_t<N, std::tuple<Args...>>;
};

// The message a call gets when its return type has no value to return.
inline constexpr const char* kNoDefaultValue =
    "\n    The mock function has no default action set, and its return type has no default value set.";

}  // namespace internal

// The value a mock function returning T returns by default: the one Set (or
// made by the factory SetFactory gave), else T's value-initialised value
// when T is default-constructible. Process-wide: a value set in one test is
// seen by the tests running beside it.
template <class T>
class DefaultValue {
 public:
  // The value is copied into the producer and copied again for each Get, so T has to be copyable.
  // A move-only T can go through SetFactory instead.
  static void Set(T value) {
    const std::lock_guard<std::mutex> lock(mutex());
    producer() = [value] { return value; };
  }
  using FactoryFunction = T (*)();
  // The factory runs anew for each Get rather than once here. A null factory leaves the producer
  // empty, which has the same effect as Clear.
  static void SetFactory(FactoryFunction factory) {
    const std::lock_guard<std::mutex> lock(mutex());
    producer() = factory;
  }
  // After this Get falls back to T(), or throws when T has no default constructor.
  static void Clear() {
    const std::lock_guard<std::mutex> lock(mutex());
    producer() = nullptr;
  }
  static bool IsSet() {
    const std::lock_guard<std::mutex> lock(mutex());
    return static_cast<bool>(producer());
  }
  // Takes no lock itself, because IsSet locks the mutex and that mutex is not recursive. True
  // means that Get has a value to give without throwing kNoDefaultValue, as long as no other
  // thread calls Clear in between.
  static bool Exists() { return IsSet() || std::is_default_constructible_v<T>; }
  static T Get() {
    // The producer is copied under the lock and run after it is released. A factory that itself
    // uses DefaultValue<T> would otherwise deadlock, and a slow one would hold up other threads.
    std::function<T()> made;
    {
      const std::lock_guard<std::mutex> lock(mutex());
      made = producer();
    }
    // A set value goes before T(), even for types that have a default constructor.
    if (made) return made();
    // Chosen at compile time, so that T() is not compiled for a type that lacks a default
    // constructor. T() also zeroes scalars: an int gives 0 and a pointer gives null.
    if constexpr (std::is_default_constructible_v<T>)
      return T();
    else
      throw std::runtime_error(internal::kNoDefaultValue);
  }

 private:
  // Never destroyed: a mock destroyed at the program's end may still ask.
  static std::mutex& mutex() {
    // A function-local static is initialised once even when threads race to it, and each T has a
    // mutex of its own.
    static auto* m = new std::mutex();
    return *m;
  }
  // Gives out a reference to the shared producer, so callers hold mutex() for as long as they use
  // it.
  static std::function<T()>& producer() {
    static auto* p = new std::function<T()>();
    return *p;
  }
};

// For references only the variable's address is kept, so the variable must outlive every call that
// may return it. The whole state is one pointer, which is why an atomic does here without a mutex.
template <class T>
class DefaultValue<T&> {
 public:
  static void Set(T& value) { address().store(&value); }
  static void Clear() { address().store(nullptr); }
  static bool IsSet() { return address().load() != nullptr; }
  // A reference cannot be made from nothing, so unlike the general template there is no fallback
  // when none was set.
  static bool Exists() { return IsSet(); }
  static T& Get() {
    // Loaded once into a local: a Clear on another thread between the null test and the return
    // then cannot turn the checked pointer into null.
    T* value = address().load();
    if (value == nullptr) throw std::runtime_error(internal::kNoDefaultValue);
    return *value;
  }

 private:
  // Needs no heap allocation to outlive the program's other statics, since an atomic pointer has
  // nothing to destroy.
  static std::atomic<T*>& address() {
    static std::atomic<T*> a{nullptr};
    return a;
  }
};

// Lets generic code ask for and return a default without treating void functions apart; there is
// nothing to set or clear.
template <>
class DefaultValue<void> {
 public:
  static bool Exists() { return true; }
  static void Get() {}
};

// An action for functions of type R(Args...). A default-constructed one,
// like DoDefault(), does what the function does when no action is given.
template <class R, class... Args>
class Action<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;

  // Leaves function_ empty, the state that IsDoDefault tests for.
  Action() = default;

  // A callable taking the function's arguments.
  template <class G,
            std::enable_if_t<!internal::IsAction<std::decay_t<G>>::value &&
                                 std::is_invocable_v<std::decay_t<G>&, Args...>,
                             int> = 0>
  Action(G&& g) : function_(std::forward<G>(g)) {}  // NOLINT: implicit, as actions are given

  // A callable taking no argument.
  template <class G,
            std::enable_if_t<!internal::IsAction<std::decay_t<G>>::value &&
                                 !std::is_invocable_v<std::decay_t<G>&, Args...> &&
                                 std::is_invocable_v<std::decay_t<G>&>,
                             int> = 0>
  Action(G&& g)  // NOLINT: implicit
      : function_([g = std::decay_t<G>(std::forward<G>(g))](Args...) mutable -> R {
          // For a void function the callable's result is dropped, so one that returns a value is
          // accepted too. Otherwise the result is converted to R.
          if constexpr (std::is_void_v<R>)
            g();
          else
            return g();
        }) {}

  // Whether this is the default action (DoDefault()).
  bool IsDoDefault() const { return !function_; }

  // Runs the action; not for the default one.
  R Perform(std::add_rvalue_reference_t<Args>... args) const {
    // Args are the function's declared types, so forwarding moves by-value arguments on and passes
    // lvalue references as they are. An empty function_ would throw std::bad_function_call here,
    // hence the need to test IsDoDefault first.
    return function_(std::forward<Args>(args)...);
  }

 private:
  // Empty exactly when this is the default action. std::function requires a copyable target, which
  // is why actions holding move-only values keep them behind a shared_ptr.
  Function function_;
};

namespace internal {

// Holds the value as the test gave it, in its decayed type, until the conversion below makes it
// the function's return type.
template <class T>
struct ReturnAction {
  T value;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    static_assert(!std::is_void_v<R>, "Return(value) given to a function returning void: use Return()");
    static_assert(!std::is_reference_v<R>,
                  "Return(value) given to a function returning a reference: use ReturnRef(variable)");
    // The conversion to R happens once, here, not at each call: Return("abc") for a function
    // returning std::string builds the string now. Copies of the action share that one result, and
    // each call returns a copy of it.
    auto result = std::make_shared<R>(static_cast<R>(value));
    return Action<R(Args...)>([result](auto&&...) -> R { return *result; });
  }
};

// Return(ByMove(value)): the value is moved out, for the one call it serves.
template <class T>
struct ByMoveWrapper {
  // Shared rather than held directly, because the lambda that captures it has to be copyable even
  // when T is not, as with std::unique_ptr.
  std::shared_ptr<T> value;
};

// Chosen when Return is given the result of ByMove; the general template would try to convert the
// wrapper itself to R.
template <class T>
struct ReturnAction<ByMoveWrapper<T>> {
  ByMoveWrapper<T> value;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    std::shared_ptr<T> held = value.value;
    // All copies of the action share the one held value, so whichever runs first takes it. A
    // further call would return what the move left behind, which for a std::unique_ptr is null.
    return Action<R(Args...)>([held](auto&&...) -> R { return std::move(*held); });
  }
};

// The generic lambda accepts any argument list, so this fits every function that returns void.
struct ReturnVoidAction {
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    static_assert(std::is_void_v<R>, "Return() given to a function that returns a value");
    return Action<R(Args...)>([](auto&&...) -> void {});
  }
};

// Fits return types that nullptr converts to, such as raw and smart pointers; for others, like
// int, the lambda does not compile.
struct ReturnNullAction {
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    return Action<R(Args...)>([](auto&&...) -> R { return nullptr; });
  }
};

// Keeps an address and no copy, so the variable must live as long as calls may return it. Calls
// see its current value, and callers given a non-const reference can change it.
template <class T>
struct ReturnRefAction {
  T* target;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    static_assert(std::is_reference_v<R>, "ReturnRef(x) given to a function that does not return a reference");
    // Copied to a local because a lambda naming target would capture this, and the action object
    // is often a temporary that is gone by the time of the call. The other conversions here copy
    // their members for the same reason.
    T* p = target;
    return Action<R(Args...)>([p](auto&&...) -> R { return *p; });
  }
};

// The copy is made once, by ReturnRefOfCopy, and shared by all copies of the action. Calls
// therefore return a reference to the same object, and a change made through it shows in later
// calls. It lives as long as some action holds it.
template <class T>
struct ReturnRefOfCopyAction {
  std::shared_ptr<T> copy;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    static_assert(std::is_reference_v<R>,
                  "ReturnRefOfCopy(x) given to a function that does not return a reference");
    std::shared_ptr<T> p = copy;
    return Action<R(Args...)>([p](auto&&...) -> R { return *p; });
  }
};

// Reads the pointee at each call, where Return fixes its value at the conversion. With int x = 1,
// ReturnPointee(&x) and then x = 5, the next call returns 5.
template <class T>
struct ReturnPointeeAction {
  T* pointer;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    T* p = pointer;
    return Action<R(Args...)>([p](auto&&...) -> R { return *p; });
  }
};

template <std::size_t N>
struct ReturnArgAction {
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    static_assert(N < sizeof...(Args), "ReturnArg<N>: the function has no argument N");
    // N counts from zero: ReturnArg<1>() in a call with (3, 7) returns 7. The arguments are passed
    // on as lvalues, so a by-value result is copied from the argument, not moved.
    return Action<R(Args...)>(
        [](auto&&... args) -> R { return std::get<N>(std::forward_as_tuple(args...)); });
  }
};

template <std::size_t N, class T>
struct SetArgPointeeAction {
  T value;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    static_assert(N < sizeof...(Args), "SetArgPointee<N>: the function has no argument N");
    // A void result is all this action can give. Inside DoAll it still fits a function returning a
    // value, because the actions before the last are converted to a void signature.
    static_assert(std::is_void_v<R>,
                  "SetArgPointee<N> returns nothing: given to a function that returns a value, "
                  "combine it with an action that does (DoAll(SetArgPointee<N>(v), Return(r)))");
    T v = value;
    // The stored value is copied in afresh at each call. Argument N must then point to a live
    // object, since it is dereferenced without a test.
    return Action<R(Args...)>([v](auto&&... args) -> void { *std::get<N>(std::forward_as_tuple(args...)) = v; });
  }
};

template <std::size_t N, class T>
struct SetArgRefereeAction {
  T value;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    static_assert(N < sizeof...(Args), "SetArgReferee<N>: the function has no argument N");
    static_assert(std::is_void_v<R>, "SetArgReferee<N> returns nothing: combine it in DoAll");
    T v = value;
    // The caller sees the change when argument N is a non-const lvalue reference. With a by-value
    // parameter only the call's own copy is assigned.
    return Action<R(Args...)>([v](auto&&... args) -> void { std::get<N>(std::forward_as_tuple(args...)) = v; });
  }
};

template <std::size_t N, class Pointer>
struct SaveArgAction {
  Pointer pointer;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    static_assert(N < sizeof...(Args), "SaveArg<N>: the function has no argument N");
    static_assert(std::is_void_v<R>, "SaveArg<N> returns nothing: combine it in DoAll");
    Pointer p = pointer;
    // Anything that can be dereferenced and assigned through works as the pointer, and it must
    // still be valid at the call. The argument is copied, not moved, so later actions in a DoAll
    // still see it whole.
    return Action<R(Args...)>([p](auto&&... args) -> void { *p = std::get<N>(std::forward_as_tuple(args...)); });
  }
};

template <std::size_t N>
struct DeleteArgAction {
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    static_assert(std::is_void_v<R>, "DeleteArg<N> returns nothing: combine it in DoAll");
    // Each call deletes the pointer it was passed, and a null one is harmless. In a DoAll, actions
    // that read the pointed-to object have to come before this one.
    return Action<R(Args...)>([](auto&&... args) -> void { delete std::get<N>(std::forward_as_tuple(args...)); });
  }
};

template <class T, class U>
struct AssignAction {
  T* target;
  U value;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    static_assert(std::is_void_v<R>, "Assign(&variable, value) returns nothing: combine it in DoAll");
    T* p = target;
    U v = value;
    // The value was fixed when Assign was called, but the write happens at each call, so the
    // target must still exist then.
    return Action<R(Args...)>([p, v](auto&&...) -> void { *p = v; });
  }
};

template <class E>
struct ThrowAction {
  E exception;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    E e = exception;
    // Each call throws its own copy of e, so a handler that alters the exception does not affect
    // later calls. As the lambda never returns, any R fits, void and references included.
    return Action<R(Args...)>([e](auto&&...) -> R { throw e; });
  }
};

// Turns into an Action without a function, the same as a default-constructed one.
struct DoDefaultAction {
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    return Action<R(Args...)>();
  }
};

template <class G>
struct InvokeWithoutArgsAction {
  G function;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    G g = function;
    // The lambda is mutable so that a callable whose call operator is not const can run and keep
    // its state between calls. Each copy of the resulting action has its own g.
    return Action<R(Args...)>([g](auto&&...) mutable -> R {
      if constexpr (std::is_void_v<R>)
        g();
      else
        return g();
    });
  }
};

// Invoke(object, method) stores a pointer as Object, so the method runs on the test's own object,
// which has to outlive the calls.
template <class Object, class Method>
struct InvokeMethodAction {
  Object object;
  Method method;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    Object o = object;
    Method m = method;
    // Forwarding keeps each argument's value category, so the method can take over a by-value
    // argument such as a std::unique_ptr.
    return Action<R(Args...)>([o, m](auto&&... args) -> R {
      if constexpr (std::is_void_v<R>)
        std::invoke(m, o, std::forward<decltype(args)>(args)...);
      else
        return std::invoke(m, o, std::forward<decltype(args)>(args)...);
    });
  }
};

template <class A>
struct IgnoreResultAction {
  A action;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    static_assert(std::is_void_v<R>, "IgnoreResult(action) is for functions returning void");
    A a = action;
    // The action is called directly with the arguments and not converted through ToAction, so it
    // has to be callable with them. A polymorphic action such as Return(5) has no call operator
    // and does not compile here.
    return Action<R(Args...)>([a](auto&&... args) mutable -> void { (void)a(std::forward<decltype(args)>(args)...); });
  }
};

// An action given as any of the forms above, as an Action<F>.
template <class F, class A>
Action<F> ToAction(const A& action) {
  // Direct initialisation covers both kinds of action: a callable goes through Action's
  // constructors, while a polymorphic one uses its own conversion operator.
  return Action<F>(action);
}

// WithArgs<N...>(action): the action given the arguments N..., in that
// order.
template <class A, std::size_t... N>
struct WithArgsAction {
  A action;
  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    using Picked = R(std::tuple_element_t<N, std::tuple<Args...>>...);
    // Converted once, when the outer action is made, so an action that does not fit the picked
    // arguments fails to compile here. For a function void(int, char, double&), WithArgs<2, 0>
    // gives the inner signature void(double&, int).
    const Action<Picked> inner = ToAction<Picked>(action);
    return Action<R(Args...)>([inner](Args... args) -> R {
      // A tuple of references to the lambda's own parameters, so nothing is copied or moved by
      // building it. T becomes T&& and T& stays T&.
      std::tuple<std::add_rvalue_reference_t<Args>...> all(std::forward<Args>(args)...);
      // Each picked element is cast back to its declared type, so the inner action can move from
      // by-value arguments but sees lvalue references as lvalues.
      return inner.Perform(
          std::forward<std::tuple_element_t<N, std::tuple<Args...>>>(std::get<N>(all))...);
    });
  }
};

// What the actions before DoAll's last one are given: the arguments as
// lvalues, so that each sees them as the function was called with them.
template <class F>
struct InitialActionOf;
// T and T&& both become T&, and the result becomes void: int(std::string, int&&) gives
// Action<void(std::string&, int&)>. The void result is what lets SetArgPointee or SaveArg stand
// before a final Return.
template <class R, class... Args>
struct InitialActionOf<R(Args...)> {
  using type = Action<void(std::add_lvalue_reference_t<Args>...)>;
};

template <class... A>
struct DoAllAction {
  std::tuple<A...> actions;

  template <class R, class... Args>
  operator Action<R(Args...)>() const {  // NOLINT: implicit
    // Indexes all actions but the last. Three actions give 0 and 1; a single one gives an empty
    // sequence, so that only the last action runs.
    return make<R, Args...>(std::make_index_sequence<sizeof...(A) - 1>());
  }

 private:
  template <class R, class... Args, std::size_t... I>
  Action<R(Args...)> make(std::index_sequence<I...>) const {
    using Initial = typename InitialActionOf<R(Args...)>::type;
    // Held by shared_ptr so that copying the resulting std::function copies no actions. Copies of
    // a DoAll therefore also share any state its actions keep.
    auto initial = std::make_shared<std::vector<Initial>>(
        std::vector<Initial>{ToAction<void(std::add_lvalue_reference_t<Args>...)>(std::get<I>(actions))...});
    // Only the last action is converted with the real return type, since its result becomes that
    // of the call.
    auto last = std::make_shared<Action<R(Args...)>>(ToAction<R(Args...)>(std::get<sizeof...(A) - 1>(actions)));
    return Action<R(Args...)>([initial, last](Args... args) -> R {
      // Runs in the order given to DoAll. A DoDefault() among these is skipped, because its Action
      // holds no function to perform.
      for (const Initial& a : *initial)
        if (!a.IsDoDefault()) a.Perform(args...);
      // The last action gets the arguments forwarded and may move from them, which is possible
      // only because nothing reads them afterwards.
      return last->Perform(std::forward<Args>(args)...);
    });
  }
};

}  // namespace internal

// The decayed type is stored, so a string literal is kept as a const char* and becomes the
// function's return type at the conversion. A ByMove argument selects the ReturnAction
// specialisation for move-only values.
template <class T>
internal::ReturnAction<std::decay_t<T>> Return(T&& value) {
  return {std::forward<T>(value)};
}
inline internal::ReturnVoidAction Return() { return {}; }
template <class T>
internal::ByMoveWrapper<std::decay_t<T>> ByMove(T&& value) {
  return {std::make_shared<std::decay_t<T>>(std::forward<T>(value))};
}
inline internal::ReturnNullAction ReturnNull() { return {}; }
template <class T>
internal::ReturnRefAction<T> ReturnRef(T& variable) {
  return {&variable};
}
// For an lvalue both overloads match equally well and the T& one wins as the more specialised, so
// only rvalues end up at this deleted one.
template <class T>
internal::ReturnRefAction<T> ReturnRef(T&&) = delete;  // a temporary would dangle
template <class T>
internal::ReturnRefOfCopyAction<std::decay_t<T>> ReturnRefOfCopy(const T& value) {
  return {std::make_shared<std::decay_t<T>>(value)};
}
template <class T>
internal::ReturnPointeeAction<T> ReturnPointee(T* pointer) {
  return {pointer};
}
template <std::size_t N>
internal::ReturnArgAction<N> ReturnArg() {
  return {};
}
template <std::size_t N, class T>
internal::SetArgPointeeAction<N, std::decay_t<T>> SetArgPointee(T&& value) {
  return {std::forward<T>(value)};
}
template <std::size_t N, class T>
internal::SetArgRefereeAction<N, std::decay_t<T>> SetArgReferee(T&& value) {
  return {std::forward<T>(value)};
}
// The pointer type is deduced as a whole, so smart pointers are accepted besides raw ones.
template <std::size_t N, class Pointer>
internal::SaveArgAction<N, Pointer> SaveArg(Pointer pointer) {
  return {pointer};
}
template <std::size_t N>
internal::DeleteArgAction<N> DeleteArg() {
  return {};
}
template <class T, class U>
internal::AssignAction<T, std::decay_t<U>> Assign(T* target, U&& value) {
  return {target, std::forward<U>(value)};
}
// The type thrown is the decayed static type of the expression: an object passed through a
// reference to its base class is copied and thrown as the base.
template <class E>
internal::ThrowAction<std::decay_t<E>> Throw(E&& exception) {
  return {std::forward<E>(exception)};
}
inline internal::DoDefaultAction DoDefault() { return {}; }

// Invoke(f) is f itself: a callable is an action already.
template <class G>
std::decay_t<G> Invoke(G&& function) {
  return std::forward<G>(function);
}
// Picked for a pointer and a member function; the pointer is stored as given, so the object is not
// copied.
template <class Object, class Method>
internal::InvokeMethodAction<Object*, Method> Invoke(Object* object, Method method) {
  return {object, method};
}
template <class G>
internal::InvokeWithoutArgsAction<std::decay_t<G>> InvokeWithoutArgs(G&& function) {
  return {std::forward<G>(function)};
}
template <class Object, class Method>
auto InvokeWithoutArgs(Object* object, Method method) {
  // Binds the object's pointer and the method into a callable without parameters and hands it to
  // the one-argument overload, so both forms share InvokeWithoutArgsAction.
  return InvokeWithoutArgs([object, method] { return (object->*method)(); });
}
template <class A>
internal::IgnoreResultAction<std::decay_t<A>> IgnoreResult(A&& action) {
  return {std::forward<A>(action)};
}

// The indices are written out and A is deduced from the argument, as in WithArgs<2, 0>(action), so
// A can follow the pack.
template <std::size_t... N, class A>
internal::WithArgsAction<std::decay_t<A>, N...> WithArgs(A&& action) {
  static_assert(sizeof...(N) >= 1, "WithArgs<N...> names at least one argument");
  return {std::forward<A>(action)};
}
template <std::size_t N, class A>
internal::WithArgsAction<std::decay_t<A>, N> WithArg(A&& action) {
  return {std::forward<A>(action)};
}
template <class... A>
internal::DoAllAction<std::decay_t<A>...> DoAll(A&&... actions) {
  // DoAllAction computes sizeof...(A) - 1, which would wrap round to a huge index for an empty
  // pack.
  static_assert(sizeof...(A) >= 1, "DoAll needs at least one action");
  return {std::tuple<std::decay_t<A>...>(std::forward<A>(actions)...)};
}

}  // namespace testing

// ACTION(Name) { body } and ACTION_P(Name, p0) { body } to ACTION_P4: an
// action written as a function body, which sees the call's arguments as
// arg0 to arg9 (of types arg0_type, ...), all of them as the tuple `args`,
// the action's parameters p0, ... (of types p0_type, ...) and `return_type`.
// At namespace scope, as with gMock.
namespace testing::internal {

// What stands for the arguments a function does not have.
struct ExcessActionArg {};

// For an argument that exists the result is an lvalue reference to it, even when the tuple holds
// T&&, so nothing is moved unless the action's body does so. Past the end a placeholder object is
// returned by value.
template <std::size_t I, class Tuple>
decltype(auto) ActionArg(Tuple& args) {
  if constexpr (I < std::tuple_size_v<Tuple>)
    return std::get<I>(args);
  else
    return ExcessActionArg{};
}

template <class Impl, class R, class Tuple, std::size_t... I>
R PerformAction(const Impl& impl, Tuple& args, std::index_sequence<I...>) {
  // Passes both the type and the value for each index, in the order of arg0_type to arg9_type. In
  // a call with two arguments, arg0 and arg1 are references to them and arg2 to arg9 are
  // ExcessActionArg objects.
  return impl.template gmock_PerformImpl<R, Tuple, decltype(ActionArg<I>(args))...>(args, ActionArg<I>(args)...);
}

}  // namespace testing::internal

// The order has to match the types PerformAction lists after R and Tuple, which are matched by
// position.
#define VORN_GMOCK_ACTION_ARG_TYPES_ class arg0_type, class arg1_type, class arg2_type, class arg3_type, class arg4_type, class arg5_type, class arg6_type, class arg7_type, class arg8_type, class arg9_type
// A body usually names just a few of these, so each is marked maybe_unused to keep the compiler
// from warning about the rest.
#define VORN_GMOCK_ACTION_ARGS_ [[maybe_unused]] arg0_type arg0, [[maybe_unused]] arg1_type arg1, [[maybe_unused]] arg2_type arg2, [[maybe_unused]] arg3_type arg3, [[maybe_unused]] arg4_type arg4, [[maybe_unused]] arg5_type arg5, [[maybe_unused]] arg6_type arg6, [[maybe_unused]] arg7_type arg7, [[maybe_unused]] arg8_type arg8, [[maybe_unused]] arg9_type arg9
// The lambda keeps a const copy of the action, since the object being converted is often a
// temporary; the body therefore sees the parameters as const. The tuple refers to the call's
// arguments without copying them. The index sequence of 10 must agree with the ten arguments in
// the two macros above.
#define VORN_GMOCK_ACTION_CONVERSION_(Class)                                                          \
  template <class R, class... Args>                                                                   \
  operator ::testing::Action<R(Args...)>() const { /* NOLINT: implicit */                             \
    const Class self = *this;                                                                         \
    return ::testing::Action<R(Args...)>([self](Args... a) -> R {                                     \
      ::std::tuple<::std::add_rvalue_reference_t<Args>...> all(::std::forward<Args>(a)...);           \
      return ::testing::internal::PerformAction<Class, R>(self, all, ::std::make_index_sequence<10>()); \
    });                                                                                               \
  }

// Ends in the open head of a member function definition, so the braces the user writes after
// ACTION(Name) become the body of gmock_PerformImpl. ACTION(Next) { return arg0 + 1; } thus yields
// a class NextAction and a function Next() that creates it. That function is inline, so that the
// macro can be used in a header.
#define ACTION(Name)                                                               \
  class Name##Action {                                                             \
   public:                                                                         \
    VORN_GMOCK_ACTION_CONVERSION_(Name##Action)                                    \
    template <class return_type, class args_type, VORN_GMOCK_ACTION_ARG_TYPES_>    \
    return_type gmock_PerformImpl(args_type& args, VORN_GMOCK_ACTION_ARGS_) const; \
  };                                                                               \
  inline Name##Action Name() { return {}; }                                        \
  template <class return_type, class args_type, VORN_GMOCK_ACTION_ARG_TYPES_>      \
  return_type Name##Action::gmock_PerformImpl([[maybe_unused]] args_type& args,    \
                                    VORN_GMOCK_ACTION_ARGS_) const

// The parameter's name is pasted into its type's name: with ACTION_P(Add, n) the body uses n and
// n_type. The type is deduced from a by-value argument, so a string literal arrives as const
// char*. The constructor's parameter has a separate name, gmock_p0, which the macro does not
// replace and which keeps it apart from the member. The definition at the end needs two template
// heads, one for the class and one for the member.
#define ACTION_P(Name, p0)                                                                 \
  template <class p0##_type>                                                               \
  class Name##Action {                                                                     \
   public:                                                                                 \
    explicit Name##Action(p0##_type gmock_p0)                                              \
        : p0(::std::move(gmock_p0)) {}                                                     \
    VORN_GMOCK_ACTION_CONVERSION_(Name##Action)                                            \
    template <class return_type, class args_type, VORN_GMOCK_ACTION_ARG_TYPES_>            \
    return_type gmock_PerformImpl(args_type& args, VORN_GMOCK_ACTION_ARGS_) const;         \
    p0##_type p0;                                                                          \
  };                                                                                       \
  template <class p0##_type>                                                               \
  Name##Action<p0##_type> Name(p0##_type p0) {                                             \
    return Name##Action<p0##_type>(::std::move(p0));                                       \
  }                                                                                        \
  template <class p0##_type>                                                               \
  template <class return_type, class args_type, VORN_GMOCK_ACTION_ARG_TYPES_>              \
  return_type Name##Action<p0##_type>::gmock_PerformImpl([[maybe_unused]] args_type& args, \
                                    VORN_GMOCK_ACTION_ARGS_) const

// Each parameter gets a type of its own, so Name(1, "a") makes a NameAction<int, const char*>.
#define ACTION_P2(Name, p0, p1)                                                                       \
  template <class p0##_type, class p1##_type>                                                         \
  class Name##Action {                                                                                \
   public:                                                                                            \
    explicit Name##Action(p0##_type gmock_p0, p1##_type gmock_p1)                                     \
        : p0(::std::move(gmock_p0)), p1(::std::move(gmock_p1)) {}                                     \
    VORN_GMOCK_ACTION_CONVERSION_(Name##Action)                                                       \
    template <class return_type, class args_type, VORN_GMOCK_ACTION_ARG_TYPES_>                       \
    return_type gmock_PerformImpl(args_type& args, VORN_GMOCK_ACTION_ARGS_) const;                    \
    p0##_type p0;                                                                                     \
    p1##_type p1;                                                                                     \
  };                                                                                                  \
  template <class p0##_type, class p1##_type>                                                         \
  Name##Action<p0##_type, p1##_type> Name(p0##_type p0, p1##_type p1) {                               \
    return Name##Action<p0##_type, p1##_type>(::std::move(p0), ::std::move(p1));                      \
  }                                                                                                   \
  template <class p0##_type, class p1##_type>                                                         \
  template <class return_type, class args_type, VORN_GMOCK_ACTION_ARG_TYPES_>                         \
  return_type Name##Action<p0##_type, p1##_type>::gmock_PerformImpl([[maybe_unused]] args_type& args, \
                                    VORN_GMOCK_ACTION_ARGS_) const

// Follows the pattern of ACTION_P2; the members are declared in the order in which the constructor
// initialises them.
#define ACTION_P3(Name, p0, p1, p2)                                                                              \
  template <class p0##_type, class p1##_type, class p2##_type>                                                   \
  class Name##Action {                                                                                           \
   public:                                                                                                       \
    explicit Name##Action(p0##_type gmock_p0, p1##_type gmock_p1, p2##_type gmock_p2)                            \
        : p0(::std::move(gmock_p0)), p1(::std::move(gmock_p1)), p2(::std::move(gmock_p2)) {}                     \
    VORN_GMOCK_ACTION_CONVERSION_(Name##Action)                                                                  \
    template <class return_type, class args_type, VORN_GMOCK_ACTION_ARG_TYPES_>                                  \
    return_type gmock_PerformImpl(args_type& args, VORN_GMOCK_ACTION_ARGS_) const;                               \
    p0##_type p0;                                                                                                \
    p1##_type p1;                                                                                                \
    p2##_type p2;                                                                                                \
  };                                                                                                             \
  template <class p0##_type, class p1##_type, class p2##_type>                                                   \
  Name##Action<p0##_type, p1##_type, p2##_type> Name(p0##_type p0, p1##_type p1, p2##_type p2) {                 \
    return Name##Action<p0##_type, p1##_type, p2##_type>(::std::move(p0), ::std::move(p1), ::std::move(p2));     \
  }                                                                                                              \
  template <class p0##_type, class p1##_type, class p2##_type>                                                   \
  template <class return_type, class args_type, VORN_GMOCK_ACTION_ARG_TYPES_>                                    \
  return_type Name##Action<p0##_type, p1##_type, p2##_type>::gmock_PerformImpl([[maybe_unused]] args_type& args, \
                                    VORN_GMOCK_ACTION_ARGS_) const

// As in the smaller forms, the factory moves its by-value parameters into the constructor, which
// moves them into the members, so move-only types get that far. The conversion to an Action then
// copies the whole object, so in practice each parameter has to be copyable.
#define ACTION_P4(Name, p0, p1, p2, p3)                                                                                                  \
  template <class p0##_type, class p1##_type, class p2##_type, class p3##_type>                                                          \
  class Name##Action {                                                                                                                   \
   public:                                                                                                                               \
    explicit Name##Action(p0##_type gmock_p0, p1##_type gmock_p1, p2##_type gmock_p2, p3##_type gmock_p3)                                \
        : p0(::std::move(gmock_p0)), p1(::std::move(gmock_p1)), p2(::std::move(gmock_p2)), p3(::std::move(gmock_p3)) {}                  \
    VORN_GMOCK_ACTION_CONVERSION_(Name##Action)                                                                                          \
    template <class return_type, class args_type, VORN_GMOCK_ACTION_ARG_TYPES_>                                                          \
    return_type gmock_PerformImpl(args_type& args, VORN_GMOCK_ACTION_ARGS_) const;                                                       \
    p0##_type p0;                                                                                                                        \
    p1##_type p1;                                                                                                                        \
    p2##_type p2;                                                                                                                        \
    p3##_type p3;                                                                                                                        \
  };                                                                                                                                     \
  template <class p0##_type, class p1##_type, class p2##_type, class p3##_type>                                                          \
  Name##Action<p0##_type, p1##_type, p2##_type, p3##_type> Name(p0##_type p0, p1##_type p1, p2##_type p2, p3##_type p3) {                \
    return Name##Action<p0##_type, p1##_type, p2##_type, p3##_type>(::std::move(p0), ::std::move(p1), ::std::move(p2), ::std::move(p3)); \
  }                                                                                                                                      \
  template <class p0##_type, class p1##_type, class p2##_type, class p3##_type>                                                          \
  template <class return_type, class args_type, VORN_GMOCK_ACTION_ARG_TYPES_>                                                            \
  return_type Name##Action<p0##_type, p1##_type, p2##_type, p3##_type>::gmock_PerformImpl([[maybe_unused]] args_type& args,              \
                                    VORN_GMOCK_ACTION_ARGS_) const

