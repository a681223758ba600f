package org.fireworks.sandbox;

import android.app.ActivityManager;
import android.app.AlertDialog;
import android.content.Intent;
import android.net.Uri;
import android.os.Build;
import android.os.Handler;
import android.os.Looper;
import android.view.DisplayCutout;
import android.view.WindowInsets;
import org.libsdl.app.SDLActivity;

/**
 * The game's activity and its host: SDL runs the game (libmain.so) on its own thread, and the
 * game's host calls arrive here, by name, on that thread (see platform/host/jni_host.h). The
 * answers go back through {@link NativeHost#sendMessage}, from whichever thread has them.
 *
 * No ad network is wired in: a rewarded video is a short countdown dialog that then reports
 * the video as watched, and the other ads are skipped. A publisher plugs its SDK in by giving
 * {@link #setAds} its own {@link Ads}.
 */
public class FireworksActivity extends SDLActivity {
    /** The ads the game asks for. Called on the UI thread. */
    public interface Ads {
        /**
         * A rewarded video; run {@code watched} once it has been watched to the end, or
         * {@code closed} when it ends without the reward (skipped, failed to load).
         */
        void showRewardedVideo(String name, Runnable watched, Runnable closed);

        /** An interstitial or banner ad; nothing is reported back. */
        void showAd(String name);
    }

    private static final long STAND_IN_VIDEO_MILLIS = 3000;

    private final Handler ui = new Handler(Looper.getMainLooper());
    private volatile Ads ads = new StandInAds();

    public void setAds(Ads ads) {
        this.ads = ads;
    }

    @Override
    protected String[] getLibraries() {
        return new String[] {"c++_shared", "SDL2", "main"};
    }

    /**
     * The display cutout's insets in pixels (top, right, bottom, left), which the game keeps
     * its controls out of; zeros before API 28 or without a cutout. Called by the game once
     * at start (SDL 2.26 has no query of its own).
     */
    public int[] safeInsets() {
        int[] none = {0, 0, 0, 0};
        if (Build.VERSION.SDK_INT < Build.VERSION_CODES.P) return none;
        WindowInsets insets = getWindow().getDecorView().getRootWindowInsets();
        DisplayCutout cutout = insets == null ? null : insets.getDisplayCutout();
        if (cutout == null) return none;
        return new int[] {cutout.getSafeInsetTop(), cutout.getSafeInsetRight(),
                cutout.getSafeInsetBottom(), cutout.getSafeInsetLeft()};
    }

    // ---- host calls: ads -------------------------------------------------------------------

    public void UnlockItemVideo() {
        rewarded("UnlockItemVideo");
    }

    public void StartGameButtonVideo() {
        rewarded("StartGameButtonVideo");
    }

    public void SelectItemAD() {
        ui.post(() -> ads.showAd("SelectItemAD"));
    }

    public void AutoAd30() {
        ui.post(() -> ads.showAd("AutoAd30"));
    }

    private void rewarded(String name) {
        ui.post(() -> ads.showRewardedVideo(name,
                () -> NativeHost.sendMessage("ADManager", "Video_CallBack", ""),
                NativeHost::videoClosed));
    }

    // ---- host calls: the publisher's controls ----------------------------------------------

    public void SetEmail(String object, String method, String testValue) {
        NativeHost.sendMessage(object, method, getString(R.string.publisher_email));
    }

    public void SetMoreGame(String object, String method, String testValue) {
        NativeHost.sendMessage(object, method, shown(R.string.publisher_more_games_url));
    }

    public void SetPolicy(String object, String method, String testValue) {
        NativeHost.sendMessage(object, method, shown(R.string.publisher_policy_url));
    }

    public void MoreGame() {
        open(getString(R.string.publisher_more_games_url));
    }

    public void Policy() {
        open(getString(R.string.publisher_policy_url));
    }

    /** Clears the app's data the system's way, which also ends the process. */
    public void CleanPackageData() {
        ActivityManager am = (ActivityManager) getSystemService(ACTIVITY_SERVICE);
        if (am == null || !am.clearApplicationUserData())
            throw new IllegalStateException("the system refused to clear the app's data");
    }

    /** "-1" hides the control; anything else shows it. */
    private String shown(int urlResource) {
        return getString(urlResource).equals("-1") ? "-1" : "1";
    }

    private void open(String url) {
        if (url.equals("-1")) return;
        ui.post(() -> startActivity(new Intent(Intent.ACTION_VIEW, Uri.parse(url))));
    }

    /** Until an ad network is plugged in: a countdown stands in for a rewarded video. */
    private final class StandInAds implements Ads {
        @Override
        public void showRewardedVideo(String name, Runnable watched, Runnable closed) {
            AlertDialog dialog = new AlertDialog.Builder(FireworksActivity.this)
                    .setMessage(getString(R.string.video_playing))
                    .setCancelable(false)
                    .create();
            dialog.show();
            ui.postDelayed(() -> {
                dialog.dismiss();
                watched.run();
            }, STAND_IN_VIDEO_MILLIS);
        }

        @Override
        public void showAd(String name) {}
    }
}
