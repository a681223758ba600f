package org.fireworks.sandbox;

/**
 * The game's end of the host bridge. The host activity answers the game's host calls through
 * {@link #sendMessage}; the game takes the message at the start of its next frame and hands it
 * to the behaviour on the named scene object that registered the method.
 */
public final class NativeHost {
    private NativeHost() {}

    /**
     * Queues a host message for the game. Safe from any thread (the UI thread, an ad SDK's
     * callback thread). Returns false when no game is running to take it: it is not kept.
     *
     * @param object the scene object's name, for example "ADManager"
     * @param method the receiver, for example "Video_CallBack" or "setEmail"
     * @param value the one string argument ("-1" hides a publisher control); may be null
     */
    public static native boolean sendMessage(String object, String method, String value);

    /**
     * A rewarded video was closed before its end: no reward, but the game, which stands still
     * while a video plays, goes on. Safe from any thread.
     */
    public static native void videoClosed();
}
