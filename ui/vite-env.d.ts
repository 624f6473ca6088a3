/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** The default cloud server address of this build. */
  readonly VITE_NIBORA_DEFAULT_SERVER?: string
  /** The phone capture service of this build (https). */
  readonly VITE_NIBORA_CAPTURE_SERVICE?: string
}

/** PDF.js's worker with the app's image limits (vite.config.ts). */
declare module 'virtual:pdfjs-worker' {}
