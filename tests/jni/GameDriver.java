/** The game as a library (libfw_jni_test.so), driven from the test's main thread. */
final class GameDriver {
    static {
        System.loadLibrary("fw_jni_test");
    }

    private GameDriver() {}

    /** Loads a scene with `host` behind the JNI bridge; null on success, else the error. */
    static native String open(Object host, String scene, String script, String dataDir);

    static native void close();

    /** Runs frames of 1/64 s, playing the script into them. */
    static native void step(int frames);

    static native double time();

    /** The object's dump as JSON, or null. */
    static native String dump(String path);

    /** Every line the game has logged since open. */
    static native String[] log();

    /** A stored setting, -1 when absent. */
    static native int storedInt(String key);

    /** A host call made as the game makes it: null when it went through, else the error. */
    static native String call(String method);

    static native String call3(String method, String a, String b, String c);

    /** The bridge's view: a rewarded video was asked for and has not reported back. */
    static native boolean videoPlaying();
}
