// FIFO queues and topics share two rules: the name ends in ".fifo", and a
// message refuses to go without a group id and (unless the queue or topic
// deduplicates by content) a deduplication id.

export const FIFO_SUFFIX = '.fifo';

/** The name a FIFO queue or topic is created with: ".fifo" added when it lacks it; other names as typed. */
export function fifoName(name: string, fifo: boolean): string {
  return fifo && !name.endsWith(FIFO_SUFFIX) ? `${name}${FIFO_SUFFIX}` : name;
}

/** The ids a message sent from here carries: one group, "default", and an id of its own. */
export function fifoMessageIds(newId: () => string = () => crypto.randomUUID()): { MessageGroupId: string; MessageDeduplicationId: string } {
  return { MessageGroupId: 'default', MessageDeduplicationId: newId() };
}
