import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.fireworks.sandbox.NativeHost;

/**
 * A host activity for the test: answers the publisher's queries at once, grants a rewarded
 * video from a thread of its own after a delay, and records every call with the thread it came
 * on.
 */
public final class TestHost {
    /** Outside the BMP, so that the UTF-16 conversion is exercised both ways. */
    static final String EMAIL = "kefu\uD840\uDC00";

    final Thread gameThread = Thread.currentThread();
    final List<String> calls = Collections.synchronizedList(new ArrayList<>());
    volatile boolean offGameThread = false;
    volatile Thread video;
    final long videoDelayMillis;

    TestHost(long videoDelayMillis) {
        this.videoDelayMillis = videoDelayMillis;
    }

    private void note(String call) {
        if (Thread.currentThread() != gameThread) offGameThread = true;
        calls.add(call);
    }

    public void UnlockItemVideo() {
        note("UnlockItemVideo");
        video = new Thread(() -> {
            try {
                Thread.sleep(videoDelayMillis);
            } catch (InterruptedException e) {
                return;
            }
            // A public method of the manager that is not a receiver, and an object that does
            // not exist: neither may take effect. Then the real completion.
            NativeHost.sendMessage("ADManager", "InitCallBacks", "");
            NativeHost.sendMessage("Nobody", "Video_CallBack", "");
            NativeHost.sendMessage("ADManager", "Video_CallBack", "");
        }, "video");
        video.start();
    }

    public void StartGameButtonVideo() { note("StartGameButtonVideo"); }

    public void SelectItemAD() { note("SelectItemAD"); }

    public void AutoAd30() { note("AutoAd30"); }

    public void CleanPackageData() { note("CleanPackageData"); }

    public void MoreGame() { note("MoreGame"); }

    public void Policy() {
        note("Policy");
        throw new IllegalStateException("policy page unavailable");
    }

    public void SetEmail(String object, String method, String testValue) {
        note("SetEmail(" + object + ", " + method + ", " + testValue + ")");
        NativeHost.sendMessage(object, method, EMAIL);
    }

    public void SetMoreGame(String object, String method, String testValue) {
        note("SetMoreGame(" + object + ", " + method + ", " + testValue + ")");
        NativeHost.sendMessage(object, method, "1");
    }

    public void SetPolicy(String object, String method, String testValue) {
        note("SetPolicy(" + object + ", " + method + ", " + testValue + ")");
        NativeHost.sendMessage(object, method, "-1");
    }

    /** Not public: not a host entry. */
    void Hidden() { note("Hidden"); }
}
