// The largest document the interface opens, and the error for a file above it.

/** The host refuses larger files the same way; the bytes are held once for saving and once by PDF.js. */
export const MAX_OPEN_BYTES = 256 * 1024 * 1024

export class FileTooLargeError extends Error {
  constructor(message = `larger than ${MAX_OPEN_BYTES / (1024 * 1024)} MB`) {
    super(message)
    this.name = 'FileTooLargeError'
  }
}

export const isTooLarge = (error: unknown): boolean => error instanceof Error && error.name === 'FileTooLargeError'
