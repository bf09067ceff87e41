// Short notices at the bottom of the window; drawn by ToastContainer.

export type ToastType = 'success' | 'error' | 'info';

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
  /** Milliseconds on screen; 0 or less keeps it until clicked. */
  duration: number;
  onClick?: () => void;
}

export const DEFAULT_TOAST_DURATION = 3000;

function toastId(): string {
  return Math.random().toString(36).substring(2);
}

export class ToastStore {
  /** The toasts on screen, oldest first. */
  activeToasts = $state.raw<Toast[]>([]);

  /** Shows a toast and answers its id. */
  show(message: string, type: ToastType = 'info', duration: number = DEFAULT_TOAST_DURATION, onClick?: () => void): string {
    const toast: Toast = { id: toastId(), message, type, duration };
    if (onClick) toast.onClick = onClick;
    this.activeToasts = [...this.activeToasts, toast];
    if (duration > 0) setTimeout(() => this.remove(toast.id), duration);
    return toast.id;
  }

  success(message: string, duration: number = DEFAULT_TOAST_DURATION, onClick?: () => void): string {
    return this.show(message, 'success', duration, onClick);
  }

  error(message: string, duration: number = DEFAULT_TOAST_DURATION): string {
    return this.show(message, 'error', duration);
  }

  info(message: string, duration: number = DEFAULT_TOAST_DURATION): string {
    return this.show(message, 'info', duration);
  }

  /** Removes the toast with that id, if it is still there. */
  remove(id: string): void {
    if (this.activeToasts.some((t) => t.id === id)) {
      this.activeToasts = this.activeToasts.filter((t) => t.id !== id);
    }
  }
}

/** The one toast list of the page. */
export const toastStore = new ToastStore();
